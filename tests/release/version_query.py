#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Asks a built plug-in binary for the version it gives its host, loading it
as a host does (ctypes, no headers of the project's own), and prints it.

  version_query.py vst3 "ORVA Filter.vst3/Contents/x86_64-linux/ORVA Filter.so"
      the version of the VST3 factory's class (IPluginFactory2::getClassInfo2)
  version_query.py clap "ORVA Filter.clap"
      the version of the CLAP factory's plug-in descriptor

Exit status 0 with the version on standard output, 1 with the reason on
standard error.
"""
import ctypes
import sys


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def vst3_version(path):
    library = ctypes.CDLL(path)
    # The module is entered before its factory is asked for, as Linux hosts do.
    entry = library.ModuleEntry
    entry.restype = ctypes.c_bool
    entry.argtypes = [ctypes.c_void_p]
    if not entry(None):
        fail("ModuleEntry refused")
    get_factory = library.GetPluginFactory
    get_factory.restype = ctypes.c_void_p
    factory = get_factory()
    if not factory:
        fail("GetPluginFactory gave no factory")

    def method(obj, index, restype, *argtypes):
        table = ctypes.cast(obj, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
        return ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)(table[index])

    # IPluginFactory2's interface id, in the byte order of the non-Windows SDK.
    words = (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB)
    iid = (ctypes.c_uint8 * 16)(*b"".join(w.to_bytes(4, "big") for w in words))
    factory2 = ctypes.c_void_p()
    query = method(factory, 0, ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p))
    if query(factory, ctypes.addressof(iid), ctypes.byref(factory2)) != 0 or not factory2:
        fail("the factory does not give IPluginFactory2")

    class ClassInfo2(ctypes.Structure):
        _fields_ = [("cid", ctypes.c_uint8 * 16), ("cardinality", ctypes.c_int32),
                    ("category", ctypes.c_char * 32), ("name", ctypes.c_char * 64),
                    ("flags", ctypes.c_uint32), ("subcategories", ctypes.c_char * 128),
                    ("vendor", ctypes.c_char * 64), ("version", ctypes.c_char * 64),
                    ("sdk_version", ctypes.c_char * 64)]

    count = method(factory, 4, ctypes.c_int32)(factory)
    info = ClassInfo2()
    for index in range(count):
        get_info2 = method(factory2, 7, ctypes.c_int32, ctypes.c_int32,
                           ctypes.POINTER(ClassInfo2))
        if get_info2(factory2, index, ctypes.byref(info)) != 0:
            fail(f"getClassInfo2({index}) failed")
        if info.category == b"Audio Module Class":
            break
    else:
        fail("no Audio Module Class among the factory's classes")
    version = info.version.decode("utf-8", "replace")
    method(factory2, 2, ctypes.c_uint32)(factory2)
    method(factory, 2, ctypes.c_uint32)(factory)
    library.ModuleExit.restype = ctypes.c_bool
    library.ModuleExit()
    return version


def clap_version(path):
    library = ctypes.CDLL(path)

    class Version(ctypes.Structure):
        _fields_ = [("major", ctypes.c_uint32), ("minor", ctypes.c_uint32),
                    ("revision", ctypes.c_uint32)]

    class Entry(ctypes.Structure):
        _fields_ = [("clap_version", Version),
                    ("init", ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_char_p)),
                    ("deinit", ctypes.CFUNCTYPE(None)),
                    ("get_factory", ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_char_p))]

    class Descriptor(ctypes.Structure):
        _fields_ = [("clap_version", Version)] + [
            (name, ctypes.c_char_p) for name in ("id", "name", "vendor", "url", "manual_url",
                                                 "support_url", "version", "description")]

    class Factory(ctypes.Structure):
        _fields_ = [("get_plugin_count", ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)),
                    ("get_plugin_descriptor",
                     ctypes.CFUNCTYPE(ctypes.POINTER(Descriptor), ctypes.c_void_p,
                                      ctypes.c_uint32))]

    entry = Entry.in_dll(library, "clap_entry")
    if not entry.init(path.encode()):
        fail("clap_entry.init refused")
    address = entry.get_factory(b"clap.plugin-factory")
    if not address:
        fail("no clap.plugin-factory")
    factory = ctypes.cast(address, ctypes.POINTER(Factory))[0]
    if factory.get_plugin_count(address) < 1:
        fail("the factory lists no plug-in")
    descriptor = factory.get_plugin_descriptor(address, 0)
    if not descriptor or descriptor[0].version is None:
        fail("the descriptor gives no version")
    version = descriptor[0].version.decode("utf-8", "replace")
    entry.deinit()
    return version


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("vst3", "clap"):
        fail("usage: version_query.py vst3|clap BINARY")
    try:
        version = (vst3_version if sys.argv[1] == "vst3" else clap_version)(sys.argv[2])
    except (OSError, AttributeError, ValueError) as error:
        fail(f"cannot query {sys.argv[2]}: {error}")
    print(version)


main()
