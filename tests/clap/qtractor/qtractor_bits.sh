#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plays a test file through the CLAP plug-in in qtractor, headless, and
# checks that every sample qtractor's Master bus puts out has the bits
# `orva-host render` gives through the VirtualDJ build on the same file and
# settings.
#
#   qtractor_bits.sh WORK_DIR
#
# The environment names the pieces (CTest sets them): ORVA_HOST (orva-host),
# ORVA_WAV_TOOL (orva_lv2_wav), ORVA_CLAP_FILE (ORVA Filter.clap),
# ORVA_SEQ_STUB (the ALSA sequencer stand-in), ORVA_CLAP_PROBE (the probe).
# ORVA_CLAP_ID (org.orva.filter) and ORVA_CLAP_LABEL name the plug-in.
#
# For each rate a JACK server with the dummy driver runs, under a name of
# its own so that nothing else on the machine is disturbed, and qtractor
# runs under Xvfb with a private home. qtractor's engine needs the ALSA
# sequencer, which a machine without sound devices lacks: the stand-in is
# preloaded. For each setting qtractor opens a session (make_session.py)
# holding the test file as a clip and the plug-in with its state; JACK's
# transport is started from frame 0 (qtractor follows it) and jack_capture
# records the Master bus as 32-bit float.
#
# qtractor runs the plug-in only while the transport rolls, from its start:
# on silence until the clip, and on silence after it. The plug-in's output
# on silence is its guard signal, which depends on how much silence came
# first. The probe (also preloaded) reports how many silent frames the
# plug-in ran, and the expected file is rendered by orva-host from the same
# silence in front of the file. The recording is aligned with it on the
# signal's first loud sample (wav_frames.py), and every sample of the file
# is compared, from its first frame to its last: the guard signal over the
# file's own silent edges, the signal, and the filter's tail after it.
#
# Also checked: qtractor's plug-in scanner lists the plug-in; a state with
# another magic, handed over by qtractor, is refused and the plug-in plays
# its defaults; and a session that qtractor saved (SIGUSR1 saves) keeps the
# plug-in's state: loaded again it plays the same bits. Exit status 0 when
# every check passes, 1 when one does not, 77 (skipped) when a program is
# missing.
set -uo pipefail

work=${1:?usage: qtractor_bits.sh WORK_DIR}
: "${ORVA_HOST:?}" "${ORVA_WAV_TOOL:?}" "${ORVA_CLAP_FILE:?}" "${ORVA_SEQ_STUB:?}" "${ORVA_CLAP_PROBE:?}"
clap_id=${ORVA_CLAP_ID:-org.orva.filter}
clap_label=${ORVA_CLAP_LABEL:-ORVA_Filter}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/processes.sh
. "$here/../../support/processes.sh"

for program in qtractor jackd Xvfb jack_capture jack_transport jack_lsp jack_wait python3; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is not installed (tools/install-deps.sh installs qtractor, jackd2, jack-capture, xvfb)"
    exit 77
  fi
done
scanner=''
for candidate in /usr/lib/*/qtractor/qtractor_plugin_scan; do
  [ -x "$candidate" ] && scanner=$candidate
done
if [ ! -f "$ORVA_CLAP_FILE" ]; then
  echo "FAIL: the plug-in is not built: $ORVA_CLAP_FILE"
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/home/.config" "$work/runtime"
cd "$work" || exit 2
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
export JACK_DEFAULT_SERVER=orva-qtractor-$$ JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
export ORVA_PROBE_CLAP=$ORVA_CLAP_FILE QT_QPA_PLATFORM=xcb
preload="$ORVA_SEQ_STUB $ORVA_CLAP_PROBE"

# The processes this script started; all are ended on the way out.
jackd_pid='' xvfb_pid='' qtractor_pid='' capture_pid='' qtractor_probe_log=''
# Ends a process: TERM, and KILL if it is still there 2 s later.
stop_process() {
  process_end "$1" 20 || note "$1 did not end on TERM: killed"
}
# What happened when, for a look at a slow or failed run.
note() {
  echo "$(date +%T.%N | cut -c1-12) $*" >>"$work/timeline.log"
}
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  stop_process "$capture_pid"
  stop_process "$qtractor_pid"
  jack_server_end "$jackd_pid" || note "$jackd_pid did not end on TERM: killed"
  stop_process "$xvfb_pid"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_until 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; tail -3 "$work/xvfb.log"; exit 1; }
  DISPLAY=:$(head -1 "$work/display")
  export DISPLAY
}

start_jackd() {
  local rate=$1
  jack_server_end "$jackd_pid" || note "$jackd_pid did not end on TERM: killed"
  note "jackd starts at $rate Hz"
  # Synchronous mode (-S): each cycle waits for every client, so a loaded
  # machine slows the dummy clock down instead of dropping a cycle.
  jackd --no-realtime -S -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p 1024 \
    >"$work/jackd-$rate.log" 2>&1 &
  jackd_pid=$!
  if ! timeout -k 2 10 jack_wait -w -t 10 >/dev/null 2>&1; then
    echo "FAIL: jackd (dummy driver, $rate Hz) did not start"
    tail -3 "$work/jackd-$rate.log"
    exit 1
  fi
  note "jackd runs"
}

transport() {
  printf '%s\n' "$@" | timeout -k 2 10 jack_transport >/dev/null 2>&1
}

# Opens SESSION in qtractor and waits until the plug-in has its state and
# the Master bus's ports are there. (qtractor works in the session's folder:
# the probe's log is named with its full path.) On failure, $why says why.
start_qtractor() {
  local session=$1 log=$2 probe_log=$work/$3
  qtractor_probe_log=$probe_log
  rm -f "$probe_log"
  note "qtractor opens $session"
  ORVA_PROBE_LOG=$probe_log LD_PRELOAD=$preload qtractor "$session" >"$log" 2>&1 &
  qtractor_pid=$!
  if ! wait_until 300 grep -q '^state_load' "$probe_log" 2>/dev/null; then
    why="qtractor did not hand the plug-in a state within 30 s (see $log)"
    return 1
  fi
  if ! wait_until 100 timeout -k 1 5 jack_lsp Qtractor:Master/out_2 >/dev/null; then
    why="qtractor's Master bus has no JACK ports (see $log)"
    return 1
  fi
  note "qtractor has loaded the session"
}

# Ends qtractor. JACK's connections to the recorder mark the session
# changed, and qtractor then asks, on TERM, whether to save it; so it saves
# first (SIGUSR1 saves the session, and the plug-in's state in it), and
# then ends without a question.
quit_qtractor() {
  local saves
  [ -n "$qtractor_pid" ] || return 0
  saves=$(grep -c '^state_save' "$qtractor_probe_log" 2>/dev/null)
  kill -USR1 "$qtractor_pid" 2>/dev/null &&
    wait_until 20 test "$(grep -c '^state_save' "$qtractor_probe_log" 2>/dev/null)" -gt "${saves:-0}"
  note "qtractor has saved its session"
  stop_process "$qtractor_pid"
  qtractor_pid=''
  note "qtractor has ended"
}

# Records FRAMES (and a little more) of the Master bus, with the transport
# started from frame 0 once the recorder is connected. On failure, $why
# says why.
record() {
  local out=$1 frames=$2 rate=$3
  local seconds
  seconds=$(python3 -c "print($frames / $rate + 1.0)")
  transport stop "locate 0"
  rm -f "$out"
  # jack_capture counts the seconds in frames it got: a stalled server
  # would keep it waiting.
  timeout -k 2 60 jack_capture -dc -ns -d "$seconds" -p Qtractor:Master/out_1 \
    -p Qtractor:Master/out_2 "$out" >"$out.log" 2>&1 &
  capture_pid=$!
  if ! wait_until 100 sh -c 'timeout -k 1 5 jack_lsp -c jack_capture:input2 | grep -q Qtractor'; then
    why="jack_capture did not connect to the Master bus (see $out.log)"
    return 1
  fi
  transport play
  note "transport started"
  wait "$capture_pid"
  local captured=$?
  capture_pid=''
  transport stop
  note "recorded $out"
  if [ $captured -ne 0 ] || [ ! -s "$out" ]; then
    why="jack_capture failed (status $captured, see $out.log)"
    return 1
  fi
}

# Plays SESSION in a fresh qtractor and records it (rec-TAG.wav; the probe
# writes probe-TAG.log). Now and then (seen once in some 40 playbacks, on a
# loaded machine, in the first session after the JACK server started)
# qtractor plays the clip as silence: the plug-in runs, but never gets the
# file. That is not the plug-in's doing, and such a try is made again, up
# to three tries, counted in $retries; the bits are checked the same way
# whichever try recorded them. On failure, $why says why.
play() {
  local session=$1 tag=$2 frames=$3 rate=$4 try
  retries=0
  for try in 1 2 3; do
    start_qtractor "$session" "qtractor-$tag.log" "probe-$tag.log" &&
      record "rec-$tag.wav" "$frames" "$rate" || return 1
    grep -q '^silent_lead' "$work/probe-$tag.log" && return 0
    [ $try -lt 3 ] || break
    retries=$((retries + 1))
    note "try $try: the clip did not reach the plug-in"
    quit_qtractor
  done
  return 0
}

status=0
report() {
  local verdict=$1
  shift
  if [ "$verdict" -eq 0 ]; then
    echo "ok   $*"
  else
    echo "FAIL $*"
    status=1
  fi
}

# qtractor's scanner (the program it runs to list a plug-in file) sees the
# plug-in: name, stereo in and out.
if [ -n "$scanner" ]; then
  listed=$(echo "CLAP:$ORVA_CLAP_FILE" | timeout 30 "$scanner" 2>&1)
  case $listed in
    "CLAP|ORVA Filter|2:2|"*) report 0 "qtractor_plugin_scan lists the plug-in: $listed" ;;
    *) report 1 "qtractor_plugin_scan does not list ORVA Filter with 2 inputs and 2 outputs: ${listed:-nothing}" ;;
  esac
else
  report 1 "qtractor_plugin_scan is not installed with qtractor"
fi

# name frequency resonance extended [state]: the state qtractor hands the
# plug-in is made of the three, or given (in hex). A state with another
# magic is refused and changes nothing: the plug-in plays its defaults,
# which are then the setting (checked at 44.1 kHz).
settings=(
  "centre 0.5 0 0"
  "resonance-1 0.3 1 0"
  "extended-highpass 0.9 0 1"
  "refused-state 0.5 0 0 4f52564201010000cdcccc3d0000803f"
)
rates=(44100 96000)
# The session saved by qtractor is loaded again for this setting and rate.
round_trip="extended-highpass 44100"

# Checks the recording of one playback of FRAMES frames: the probe's report
# (rate, state handed over and taken or refused, silent lead), then the bits
# against orva-host's. Sets $line.
check_playback() {
  local tag=$1 rate=$2 frequency=$3 resonance=$4 extended=$5 probe_log=$6 recording=$7 state_hex=$8
  local frames=$9 taken=${10}
  local flags=(--frequency "$frequency" --resonance "$resonance")
  [ "$extended" = 1 ] && flags+=(--extended)
  local activated lead_line lead blocks params loaded
  activated=$(grep -m1 '^activate ' "$probe_log" | cut -d' ' -f2)
  lead_line=$(grep -m1 '^silent_lead ' "$probe_log" | cut -d' ' -f2)
  blocks=$(grep '^block ' "$probe_log" | cut -d' ' -f2 | sort -un | tr '\n' ' ')
  params=$(grep -c '^param ' "$probe_log")
  loaded=$(grep -m1 '^state_load' "$probe_log" | cut -d' ' -f1,3)
  if [ "${activated:-}" != "$rate" ]; then
    line="activated at ${activated:-no rate} Hz, not $rate"
    return 1
  fi
  if [ "${loaded#* }" != "$state_hex" ]; then
    line="the plug-in was handed the state ${loaded#* }, not $state_hex"
    return 1
  fi
  if [ "${loaded% *}" != "$taken" ]; then
    line="the plug-in's answer to the state $state_hex: ${loaded% *}, not $taken"
    return 1
  fi
  if [ -z "${lead_line:-}" ] || [ "$lead_line" -lt 256 ]; then
    line="the probe saw no test signal reach the plug-in"
    return 1
  fi
  # The file starts with 256 silent frames of its own.
  lead=$((lead_line - 256))
  if ! "$ORVA_WAV_TOOL" pad "in-$rate.wav" "lead-$tag.wav" "$lead" ||
     ! "$ORVA_HOST" render "lead-$tag.wav" "expected-$tag.wav" "${flags[@]}" --block 1024 >/dev/null; then
    line="orva-host could not render the expected file"
    return 1
  fi
  local offset result
  offset=$(python3 "$here/wav_frames.py" cut "expected-$tag.wav" "$recording" "$lead" "$frames" \
    "cut-$tag.wav" 2>&1) ||
    { line="cannot align the recording: $offset"; return 1; }
  result=$("$ORVA_WAV_TOOL" compare "expected-$tag.wav" "cut-$tag.wav" --skip "$lead")
  local verdict=$?
  line="$result; $lead silent frames run before the file; runs of ${blocks% } frames"
  [ "$params" -gt 0 ] && line="$line; $params parameter events from the host"
  local resets
  resets=$(grep -c '^reset ' "$probe_log")
  [ "$resets" -gt 0 ] && line="$line; the host reset the plug-in $resets time(s)"
  [ "$taken" = state_load_refused ] && line="the plug-in refused the state and played its defaults: $line"
  return $verdict
}

start_xvfb
for rate in "${rates[@]}"; do
  start_jackd "$rate"
  # The test signal, and silence after it: qtractor ramps a clip out over
  # the part of it that falls in the cycle where it ends, so the clip ends
  # more than a cycle after the signal (and the signal's tail through the
  # filter is recorded too).
  "$ORVA_WAV_TOOL" make "signal-$rate.wav" --rate "$rate" --seconds 1 &&
    python3 "$here/wav_frames.py" pad-end "signal-$rate.wav" "in-$rate.wav" 2048 || exit 2
  frames=$((rate + 2048))
  for setting in "${settings[@]}"; do
    read -r name frequency resonance extended state_hex <<<"$setting"
    [ -n "$state_hex" ] && [ "$rate" != 44100 ] && continue
    tag=$rate-$name
    began=$(date +%s%N)
    mkdir -p "session-$tag"
    # The clip starts 0.2 s in: past the first cycle of playback, which
    # qtractor ramps in, and on a whole tick of qtractor's time line.
    taken=state_load
    if [ -n "$state_hex" ]; then
      taken=state_load_refused
    else
      state_hex=$(python3 -c "import struct; print((b'ORVA' + bytes([1, $extended, 0, 0]) + struct.pack('<ff', $frequency, $resonance)).hex())")
    fi
    python3 "$here/make_session.py" "session-$tag/orva.qtr" --wav "in-$rate.wav" --frames "$frames" \
      --rate "$rate" --clap "$ORVA_CLAP_FILE" --label "$clap_label" --clip-start $((rate / 5)) \
      --state-hex "$state_hex" || exit 2
    line=''
    why=''
    retries=0
    verdict=1
    if ! play "session-$tag/orva.qtr" "$tag" $((frames + rate / 5)) "$rate"; then
      line=$why
    elif ! grep -q "^create $clap_id\$" "probe-$tag.log"; then
      line="qtractor made no $clap_id instance"
    else
      check_playback "$tag" "$rate" "$frequency" "$resonance" "$extended" \
        "probe-$tag.log" "rec-$tag.wav" "$state_hex" "$frames" "$taken"
      verdict=$?
    fi
    elapsed=$((($(date +%s%N) - began) / 1000000))
    [ "$retries" -gt 0 ] && line="$line; qtractor played the clip as silence $retries time(s) and played it again"
    report "$verdict" "qtractor $rate Hz $name: $line ($((elapsed / 1000)).$(printf %03d $((elapsed % 1000))) s)"

    if [ "$name $rate" = "$round_trip" ] && [ "$verdict" -eq 0 ]; then
      # qtractor saves its session on SIGUSR1, with the plug-in's state as
      # the plug-in hands it over; the saved session, loaded again, plays
      # the same bits.
      saved=session-$tag/orva.qtr
      quit_qtractor
      saved_state=$(grep -m1 '^state_save' "probe-$tag.log" | cut -d' ' -f3)
      line=''
      # Only qtractor writes the editor's position.
      if ! grep -q '<editor-pos>' "$saved"; then
        line="qtractor did not save the session on SIGUSR1"
        verdict=1
      elif [ "$saved_state" != "$state_hex" ]; then
        line="the plug-in handed qtractor the state ${saved_state:-nothing}, not $state_hex"
        verdict=1
      elif play "$saved" "$tag-reloaded" $((frames + rate / 5)) "$rate"; then
        check_playback "$tag-reloaded" "$rate" "$frequency" "$resonance" "$extended" \
          "probe-$tag-reloaded.log" "rec-$tag-reloaded.wav" "$state_hex" "$frames" "$taken"
        verdict=$?
        [ "$retries" -gt 0 ] && line="$line; qtractor played the clip as silence $retries time(s) and played it again"
      else
        line=$why
        verdict=1
      fi
      report "$verdict" "qtractor $rate Hz $name, saved by qtractor and loaded again: $line"
    fi
    quit_qtractor
  done
done
exit $status
