#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a qtractor session (.qtr) that plays one WAV file through a CLAP
plug-in: one stereo audio track on the Master bus, the file as a clip, the
plug-in inserted on the track with its state holding the controls.

  make_session.py OUT.qtr --wav FILE --frames N --rate R --clap FILE
                  [--clip-start F] [--frequency F --resonance R --extended 0|1]
                  [--state-hex HEX]

The plug-in's controls go in through its state, not as parameter values:
qtractor 0.9.31 does not hand a CLAP plug-in the parameter values stored in
a session, but it does load the state. The state is the plug-in's 16 bytes
('ORVA', version 1, the extended switch, two zero bytes, frequency and
resonance as little-endian float32), which qtractor keeps as a config item
"state": base64 of Qt's qCompress of the bytes, that is a big-endian 32-bit
length followed by a zlib stream. --state-hex gives other bytes instead (a
malformed state, or another plug-in's).

The audio path is left bit-transparent. qtractor's gains are plain
multipliers (float32), and its panning is equal-power with +3 dB at the
sides: left gain sqrt(2) cos(pi/4 (1 + pan)), right sqrt(2) sin(pi/4 (1 +
pan)), exactly 1 at pan 0. So clip, track and both sides of the Master bus
are at gain 1 and panning 0, and the clip has no fades. The clip starts at
--clip-start frames (default a fifth of a second): after the first cycle
of playback, which qtractor ramps in from silence, and on a whole tick of
qtractor's time line (960 ticks a beat, 120 beats a minute: a fifth of a
second is 384 ticks). qtractor keeps a clip's place in ticks and turns it
back into frames rounding down, so a start between ticks can lose a frame
(8192 frames at 44.1 kHz plays, and is saved, at 8191). The transport
follows JACK's (mode duplex), so the test starts playback with a JACK
transport start.
"""
import argparse
import base64
import os
import struct
import sys
import zlib
from xml.sax.saxutils import escape, quoteattr


def orva_state(frequency, resonance, extended):
    return b"ORVA" + bytes([1, 1 if extended else 0, 0, 0]) + struct.pack("<ff", frequency, resonance)


def qtractor_config_blob(data):
    """qCompress(data).toBase64(), as qtractor stores a CLAP state."""
    return base64.b64encode(struct.pack(">I", len(data)) + zlib.compress(data)).decode("ascii")


SESSION = """<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name={name}>
 <properties>
  <directory>{directory}</directory>
  <description></description>
  <sample-rate>{rate}</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <state>
  <loop-start>0</loop-start>
  <loop-end>0</loop-end>
  <punch-in>0</punch-in>
  <punch-out>0</punch-out>
 </state>
 <files>
  <audio-list/>
  <midi-list/>
 </files>
 <devices>
  <audio-engine>
   <audio-control>
    <transport-mode>duplex</transport-mode>
    <timebase>1</timebase>
   </audio-control>
   <audio-bus name="Master" mode="duplex">
    <monitor>0</monitor>
    <channels>2</channels>
    <auto-connect>0</auto-connect>
    <input-gain>1</input-gain>
    <input-panning>0</input-panning>
    <input-controllers/>
    <input-plugins/>
    <input-connects/>
    <output-gain>1</output-gain>
    <output-panning>0</output-panning>
    <output-controllers/>
    <output-plugins/>
    <output-connects/>
   </audio-bus>
  </audio-engine>
 </devices>
 <tracks>
  <track name="ORVA" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <mute>0</mute>
    <solo>0</solo>
    <record>0</record>
    <monitor>0</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <controllers/>
   <clips>
    <clip name="input">
     <properties>
      <name>input</name>
      <start>{clip_start}</start>
      <offset>0</offset>
      <length>{frames}</length>
      <gain>1</gain>
      <panning>0</panning>
      <fade-in type="Linear">0</fade-in>
      <fade-out type="Linear">0</fade-out>
     </properties>
     <audio-clip>
      <filename>{wav}</filename>
      <time-stretch>1</time-stretch>
      <pitch-shift>1</pitch-shift>
     </audio-clip>
    </clip>
   </clips>
   <plugins>
    <plugin type="CLAP">
     <filename>{clap}</filename>
     <index>0</index>
     <label>{label}</label>
     <preset></preset>
     <direct-access-param>-1</direct-access-param>
     <activated>1</activated>
     <configs>
      <config key="state">{state}</config>
     </configs>
     <params/>
     <controllers/>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("--wav", required=True)
    parser.add_argument("--frames", type=int, required=True)
    parser.add_argument("--rate", type=int, required=True)
    parser.add_argument("--clap", required=True)
    parser.add_argument("--label", default="ORVA_Filter")
    parser.add_argument("--clip-start", type=int)
    parser.add_argument("--frequency", type=float, default=0.5)
    parser.add_argument("--resonance", type=float, default=0.0)
    parser.add_argument("--extended", type=int, choices=(0, 1), default=0)
    parser.add_argument("--state-hex")
    args = parser.parse_args()
    if args.clip_start is None:
        args.clip_start = args.rate // 5
    if args.frames <= 0 or args.rate <= 0 or args.clip_start < 0:
        parser.error("frames and rate must be positive, the clip start not negative")
    if args.state_hex is not None:
        try:
            state = bytes.fromhex(args.state_hex)
        except ValueError:
            parser.error("--state-hex: not hexadecimal: " + args.state_hex)
    else:
        state = orva_state(args.frequency, args.resonance, args.extended)
    out = os.path.abspath(args.out)
    text = SESSION.format(
        name=quoteattr(os.path.splitext(os.path.basename(out))[0]),
        directory=escape(os.path.dirname(out)),
        rate=args.rate,
        clip_start=args.clip_start,
        frames=args.frames,
        wav=escape(os.path.abspath(args.wav)),
        clap=escape(os.path.abspath(args.clap)),
        label=escape(args.label),
        state=qtractor_config_blob(state),
    )
    with open(out, "w", encoding="utf-8") as file:
        file.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
