#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads and edits the VST3 plug-in's entry in an Ardour 7 session file.

    vst3_session.py drop-chunk SESSION.ardour
    vst3_session.py ports SESSION.ardour [ID=VALUE...]
    vst3_session.py state SESSION.ardour

Ardour keeps a VST3 plug-in's settings twice: as its parameter values
(<Port id=... value=...>, id being the VST3 ParamID) and as the chunk the
plug-in's component wrote (getState), base64 in <chunk>. On loading it sets
the ports first and then hands the chunk to setState, so the chunk wins.

drop-chunk removes the chunk, so the port values are what the plug-in gets:
a chunk saved before the plug-in has processed a block holds its defaults.
ports without values prints the port values in id order, as float32 with 9
significant digits ("0.25 0.699999988 1 0"). ports with values rewrites
them (and Ardour's own copy of them, the plug-in's Controllable elements),
to show that a loaded session's settings come from the chunk alone. state
prints the component's state from the chunk, as "magic version extended pad
pad frequency resonance" for a 16-byte ORVA state, or what is wrong with it;
exit status 1 if it is not such a state.

The chunk is a VST3 preset stream: "VST3", a version (int32), the class id
(32 hex characters), the offset of a chunk list (int64); the list is "List",
an entry count (int32) and entries of a 4-character id, an offset and a size
(int64 each). The component's state is the entry "Comp".
"""
import base64
import struct
import sys
import xml.etree.ElementTree as ET


def plugin_element(root):
    for processor in root.iter("Processor"):
        if processor.get("type") == "vst3" and processor.get("name") == "ORVA Filter":
            return processor
    sys.exit("the session has no VST3 ORVA Filter")


def write(tree, path):
    body = ET.tostring(tree.getroot(), encoding="unicode")
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + body + "\n")


def component_state(chunk):
    if len(chunk) < 48 or chunk[:4] != b"VST3":
        return None, "the chunk is not a VST3 preset stream"
    (list_offset,) = struct.unpack_from("<q", chunk, 40)
    if list_offset + 8 > len(chunk) or chunk[list_offset:list_offset + 4] != b"List":
        return None, "the chunk has no chunk list"
    (count,) = struct.unpack_from("<i", chunk, list_offset + 4)
    for k in range(count):
        entry = list_offset + 8 + 20 * k
        ident = chunk[entry:entry + 4]
        offset, size = struct.unpack_from("<qq", chunk, entry + 4)
        if ident == b"Comp":
            return chunk[offset:offset + size], None
    return None, "the chunk holds no component state"


def main():
    command, path = sys.argv[1], sys.argv[2]
    tree = ET.parse(path)
    vst3 = plugin_element(tree.getroot())
    state = vst3.find("vst3")
    if command == "drop-chunk":
        for chunk in state.findall("chunk"):
            state.remove(chunk)
        write(tree, path)
    elif command == "ports" and len(sys.argv) == 3:
        ports = sorted(state.findall("Port"), key=lambda port: int(port.get("id")))
        print(" ".join("%.9g" % struct.unpack("<f", struct.pack("<f", float(port.get("value"))))[0]
                       for port in ports))
    elif command == "ports":
        values = dict(item.split("=", 1) for item in sys.argv[3:])
        for port in state.findall("Port"):
            if port.get("id") in values:
                port.set("value", values[port.get("id")])
        for control in vst3.findall("Controllable"):
            if control.get("parameter") in values:
                control.set("value", values[control.get("parameter")])
        write(tree, path)
    elif command == "state":
        chunk = state.find("chunk")
        if chunk is None or not (chunk.text or "").strip():
            print("no chunk saved")
            return 1
        data, problem = component_state(base64.b64decode(chunk.text))
        if problem:
            print(problem)
            return 1
        if len(data) != 16 or data[:4] != b"ORVA":
            print(f"{len(data)} bytes, not an ORVA state: {data.hex()}")
            return 1
        version, extended, pad1, pad2 = data[4], data[5], data[6], data[7]
        frequency, resonance = struct.unpack_from("<ff", data, 8)
        print(f"ORVA {version} {extended} {pad1} {pad2} {frequency:.9g} {resonance:.9g}")
    else:
        sys.exit(f"unknown command {command}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
