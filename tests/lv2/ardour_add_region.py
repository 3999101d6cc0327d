#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Puts a stereo WAV on the first track of an Ardour 7 session, as one region
at the session's start, and makes the session range the region's extent.

    ardour_add_region.py SESSION.ardour FILE.wav

Ardour's Lua interpreter can build a session, a track and its plug-in, but
has no way to import a file without the editor; so the file goes in here, as
Ardour itself writes an embedded (not copied) file: one source per channel,
naming the file by its absolute path, a whole-file region, and the same
region on the track's playlist. The track's outputs are connected to the
master bus here too: Ardour makes those connections a moment after it adds
a track, so a session saved at once may lack them (and export silence).
Times are Ardour 7's: "a" and a count of
superclock ticks (the session's TempoMap states how many make a second); a
length is a distance "@" the position it starts from. The region gets
Ardour's default fades (64 samples) at both ends.
"""
import sys
import xml.etree.ElementTree as ET


def main():
    session_path, wav_path = sys.argv[1], sys.argv[2]
    tree = ET.parse(session_path)
    root = tree.getroot()
    rate = int(root.get("sample-rate"))

    # The test files are 32-bit float, which the wave module does not decode;
    # the frame count comes from the data chunk's size.
    with open(wav_path, "rb") as f:
        data = f.read()
    channels = frames = None
    pos = 12
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        if chunk == b"fmt ":
            channels = int.from_bytes(data[pos + 10:pos + 12], "little")
            bytes_per_frame = int.from_bytes(data[pos + 20:pos + 22], "little")
            file_rate = int.from_bytes(data[pos + 12:pos + 16], "little")
        elif chunk == b"data":
            frames = size // bytes_per_frame
        pos += 8 + size + (size & 1)
    if channels != 2 or frames is None or file_rate != rate:
        sys.exit(f"{wav_path}: need a stereo WAV at the session's rate {rate} Hz")

    ticks_per_second = int(root.find("TempoMap").get("superclocks-per-second"))
    if ticks_per_second % rate:
        sys.exit(f"{rate} Hz is not a whole number of superclock ticks a sample")
    length = ticks_per_second // rate * frames

    counter = int(root.get("id-counter"))
    ids = iter(range(counter + 1, counter + 100))
    root.set("id-counter", str(counter + 100))

    sources = [str(next(ids)) for _ in range(channels)]
    for channel, source_id in enumerate(sources):
        ET.SubElement(root.find("Sources"), "Source", {
            "name": wav_path, "type": "audio", "flags": "", "id": source_id,
            "captured-for": "", "take-id": "", "channel": str(channel), "origin": wav_path,
            "gain": "1"})

    def region(whole_file):
        attributes = {
            "name": "test", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": "0", "whole-file": whole_file, "import": "0", "external": "1",
            "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
            "position-locked": "0", "valid-transients": "0", "start": "a0",
            "length": f"a{length}@a0", "position": "a0", "sync-position": "a0",
            "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
            "layering-index": "0", "tags": "", "envelope-active": "0", "default-fade-in": "1",
            "default-fade-out": "1", "fade-in-active": "1", "fade-out-active": "1",
            "scale-amplitude": "1", "id": str(next(ids)), "type": "audio",
            "first-edit": "nothing", "channels": str(channels)}
        for channel, source_id in enumerate(sources):
            attributes[f"source-{channel}"] = source_id
            attributes[f"master-source-{channel}"] = source_id
        return attributes

    ET.SubElement(root.find("Regions"), "Region", region("1"))
    playlist = root.find("Playlists").find("Playlist")
    ET.SubElement(playlist, "Region", region("0"))
    ET.SubElement(root.find("Locations"), "Location", {
        "id": str(next(ids)), "name": "session", "start": "a0", "end": f"a{length}",
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})

    # The track's outputs to the master bus's inputs, both ways round as
    # Ardour writes connections.
    def io(route, direction):
        return next(e for e in route.iter("IO") if e.get("direction") == direction)

    routes = root.find("Routes").findall("Route")
    master = next(r for r in routes if r.get("name") == "Master")
    master_inputs = io(master, "Input").findall("Port")
    for route in routes:
        if route is master:
            continue
        for k, port in enumerate(io(route, "Output").findall("Port")[:len(master_inputs)]):
            master_port = master_inputs[k]
            if not any(c.get("other") == master_port.get("name") for c in port.findall("Connection")):
                ET.SubElement(port, "Connection", {"other": master_port.get("name")})
            if not any(c.get("other") == port.get("name") for c in master_port.findall("Connection")):
                ET.SubElement(master_port, "Connection", {"other": port.get("name")})

    # The declaration as Ardour writes it.
    body = ET.tostring(root, encoding="unicode")
    with open(session_path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + body + "\n")


if __name__ == "__main__":
    main()
