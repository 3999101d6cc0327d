#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The native replay tool on damaged copies of the session trace: a trace it
# cannot read gets exit status 2 and the reason with its byte offset; a
# trace whose samples, status texts or trailer the module does not play
# gets exit status 1 and the first difference. Either way, no crash.
#
#   bad_traces.sh REPLAY TRACE WORK_DIR
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"

replay=$1 trace=$2 work=$3
command -v python3 >/dev/null || skip_all "python3 is not installed"
rm -rf "$work"
mkdir -p "$work"

# One damaged copy of the real trace at a time (they are as large as the
# trace): its first CHANGED op's text and first PROCESS op's first output
# sample are found by walking the ops.
make_copy() {
  python3 - "$trace" "$1" "$work/bad.trace" <<'PY'
import struct, sys
trace, name, out = sys.argv[1:]
data = open(trace, 'rb').read()
assert data[-12:-8] == b'HASH', 'the trace has no trailer'
body = data[:-12]
at, text_at, sample_at = 16, None, None
while text_at is None or sample_at is None:
    kind = body[at]; at += 1
    if kind == 2: at += 8
    elif kind == 3:
        n = struct.unpack_from('<H', body, at + 4)[0]
        if n and text_at is None: text_at = at + 6
        at += 6 + n
    elif kind == 4:
        frames = struct.unpack_from('<i', body, at + 4)[0]; at += 8
        if frames > 0:
            if sample_at is None: sample_at = at + 8 * frames
            at += 16 * frames
def flip(where, mask):
    b = bytearray(data); b[where] ^= mask; return bytes(b)
sessions = struct.unpack_from('<I', data, 8)[0]
copies = {
    'empty': lambda: b'',
    'short-header': lambda: data[:10],
    'other-magic': lambda: b'ORVATRC2' + data[8:],
    'cut-in-samples': lambda: data[:sample_at + 6],
    'unknown-op': lambda: data[:16] + b'\x09' + data[17:],
    'one-session-more': lambda: data[:8] + struct.pack('<I', sessions + 1) + body[12:],
    'junk-after': lambda: body + b'JUNK!',
    'sample-bit': lambda: flip(sample_at, 0x01),
    'status-text': lambda: flip(text_at, 0x20),
    'trailer': lambda: flip(len(data) - 1, 0x80),
}
open(out, 'wb').write(copies[name]())
PY
}

# name | exit status | what the output says
while IFS='|' read -r name status expected; do
  if ! make_copy "$name"; then
    fail "$name: cannot make the damaged copy"
    continue
  fi
  output=$("$replay" "$work/bad.trace" 2>&1)
  got=$?
  rm -f "$work/bad.trace"
  if [ "$got" -eq "$status" ] && grep -qF -- "$expected" <<<"$output"; then
    ok "$name: exit $got, \"$(grep -F -- "$expected" <<<"$output" | head -1 | sed 's/^ *//; s|'"$work"'/||')\""
  else
    fail "$name: exit $got (expected $status and \"$expected\"):"
    sed 's/^/       /' <<<"$output"
  fi
done <<'TABLE'
empty|2|the trace ends at byte 0 inside the header
short-header|2|the trace ends at byte 10 inside the header
other-magic|2|not a session trace: the file does not start with ORVATRC1
cut-in-samples|2|inside a PROCESS op's samples
unknown-op|2|unknown op kind 9 at byte 16 (session 0 op 0)
one-session-more|2|inside a session's op count
junk-after|2|5 bytes after the last session
sample-bit|1|frame 0 channel 0 of the block: expected
status-text|1|status text expected
trailer|1|the trailer has
TABLE
report_end
