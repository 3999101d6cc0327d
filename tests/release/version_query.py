#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Asks a built plug-in binary for the version it gives its host, loading it
as a host does (ctypes, no headers of the project's own), and prints it.

  version_query.py vst3 "ORVA Filter.vst3/Contents/x86_64-linux/ORVA Filter.so"
      the version of the VST3 factory's class (IPluginFactory2::getClassInfo2)
  version_query.py clap "ORVA Filter.clap"
      the version of the CLAP factory's plug-in descriptor
  version_query.py pe "ORVA Filter.dll"
      the version record of a Windows binary (read from the file, not
      loaded): its fixed file and product versions must be one X.Y.Z.0 and
      its FileVersion and ProductVersion strings X.Y.Z or X.Y.Z.0; X.Y.Z is
      printed

Exit status 0 with the version on standard output, 1 with the reason on
standard error.
"""
import ctypes
import struct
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


def pe_version(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        fail(f"{path} is not a Windows binary")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(f"{path} has no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_size == 0:
        fail("no resources, so no version record")
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]

    def offset(rva):  # file offset of an address
        for size, address, raw_size, raw in spans:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        fail(f"address {rva:#x} is in no section")

    base = offset(rsrc_rva)

    def entries(directory):  # (id or None, offset of the entry's target, is a directory)
        named, ids = struct.unpack_from("<12xHH", data, base + directory)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield (None if name & 0x80000000 else name), target & 0x7FFFFFFF, bool(target & 0x80000000)

    found = [t for n, t, sub in entries(0) if n == 16 and sub]  # RT_VERSION
    if not found:
        fail("no version record")
    names = [t for _, t, sub in entries(found[0]) if sub]
    languages = [t for _, t, sub in entries(names[0]) if not sub] if names else []
    if not languages:
        fail("the version record is empty")
    record_rva, record_size = struct.unpack_from("<II", data, base + languages[0])
    record = data[offset(record_rva):offset(record_rva) + record_size]
    at = record.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        fail("the version record has no fixed part")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<8xIIII", record, at)
    fixed = f"{file_ms >> 16}.{file_ms & 0xFFFF}.{file_ls >> 16}.{file_ls & 0xFFFF}"
    product = f"{product_ms >> 16}.{product_ms & 0xFFFF}.{product_ls >> 16}.{product_ls & 0xFFFF}"
    if fixed != product or not fixed.endswith(".0"):
        fail(f"file version {fixed}, product version {product}")
    version = fixed[:-2]

    def text(key):  # a string of the table: key and value in UTF-16, 4-byte aligned
        wide = (key + "\0").encode("utf-16-le")
        at = record.find(wide)
        if at < 0:
            return None
        at += len(wide)
        at += -at % 4
        end = at
        while end + 1 < len(record) and record[end:end + 2] != b"\0\0":
            end += 2
        return record[at:end].decode("utf-16-le")

    for key in ("FileVersion", "ProductVersion"):
        if text(key) not in (version, version + ".0"):
            fail(f"{key} \"{text(key)}\" against the fixed version {fixed}")
    return version


def main():
    queries = {"vst3": vst3_version, "clap": clap_version, "pe": pe_version}
    if len(sys.argv) != 3 or sys.argv[1] not in queries:
        fail("usage: version_query.py vst3|clap|pe BINARY")
    try:
        version = queries[sys.argv[1]](sys.argv[2])
    except (OSError, AttributeError, ValueError, struct.error) as error:
        fail(f"cannot query {sys.argv[2]}: {error}")
    print(version)


main()
