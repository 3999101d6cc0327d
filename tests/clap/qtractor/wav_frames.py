#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The qtractor test's handling of 32-bit float stereo WAV files.

  wav_frames.py pad-end IN OUT N
      writes IN with N silent frames appended.
  wav_frames.py cut EXPECTED RECORDING FROM FRAMES OUT
      aligns RECORDING with EXPECTED and writes OUT: the FRAMES frames of
      RECORDING that stand where EXPECTED's frames FROM.. stand. Prints the
      recording's frame where EXPECTED's frame 0 stands.

The two are aligned on the first sample louder than -60 dBFS in each: that
is the test signal's first frames through the plug-in, far above the
plug-in's guard signal on silence and above anything the host adds while
the transport starts. Both files must be 32-bit float stereo: a recording
in another format could not hold the plug-in's bits. Exit status 0, or 1
with a message.
"""
import array
import struct
import sys

LOUD = 1e-3


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def read(path):
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as error:
        fail(f"cannot read {path}: {error.strerror}")
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail(f"{path}: not a WAV file")
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            fmt = body
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 8 * 8])
        at += 8 + size + (size & 1)
    if fmt is None or len(fmt) < 16 or samples is None:
        fail(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE and len(fmt) >= 26:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
        tag = struct.unpack("<H", fmt[24:26])[0]
    if tag != 3 or bits != 32 or channels != 2:
        fail(f"{path}: not 32-bit float stereo (format tag {tag}, {bits} bits, {channels} channels)")
    return rate, samples


def write(path, rate, samples):
    body = samples.tobytes()
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 24 + 8 + len(body)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, rate, rate * 8, 8, 32))
        out.write(b"data" + struct.pack("<I", len(body)) + body)


def first_loud_frame(samples):
    for i, x in enumerate(samples):
        if abs(x) > LOUD:
            return i // 2
    return None


def pad_end(in_path, out_path, frames):
    if frames < 0:
        fail("pad-end: the frame count must not be negative")
    rate, samples = read(in_path)
    samples.extend([0.0] * (2 * frames))
    write(out_path, rate, samples)


def cut(expected_path, recording_path, start, frames, out_path):
    if start < 0 or frames <= 0:
        fail("cut: the start must not be negative, the frame count must be positive")
    rate, expected = read(expected_path)
    recorded_rate, recording = read(recording_path)
    if recorded_rate != rate:
        fail(f"the recording is at {recorded_rate} Hz, the expected file at {rate} Hz")
    e, r = first_loud_frame(expected), first_loud_frame(recording)
    if e is None:
        fail("the expected file has no signal")
    if r is None:
        fail("the recording has no signal")
    offset = r - e
    if offset < 0 or (offset + start + frames) * 2 > len(recording):
        fail(f"the recording ({len(recording) // 2} frames, signal from frame {r}) does not hold "
             f"{frames} frames from the expected's frame {start} (signal from frame {e})")
    at = offset + start
    write(out_path, rate, recording[2 * at:2 * (at + frames)])
    print(offset)


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "pad-end":
            pad_end(argv[2], argv[3], int(argv[4]))
        elif len(argv) == 7 and argv[1] == "cut":
            cut(argv[2], argv[3], int(argv[4]), int(argv[5]), argv[6])
        else:
            fail(__doc__.strip().split("\n\n")[0])
    except ValueError:
        fail("frame counts must be whole numbers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
