#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plays the VST3 plug-in in orva-juce-host, a host built on JUCE's own VST3
# hosting, and checks what a JUCE-based host sees of it:
#   - its identity as JUCE lists it (name, vendor, category, latency, tail,
#     the six parameters, the band as Frequency's text);
#   - its state through JUCE's getStateInformation / setStateInformation,
#     and that a state with another magic or cut short is refused;
#   - that every sample it plays has the bits `orva-host render` gives
#     through the VirtualDJ build, for still settings and for a session of
#     moves (glides, Reset presses, range flips), at 44.1 and 96 kHz, in
#     blocks of 1, 64, 333 and 4096 frames, and from 16- and 24-bit files. JUCE hands a parameter change to
#     the plug-in at sample offset 0 of the next block, so every move lands
#     on a multiple of the block size and orva-host renders with the same
#     --block: both hosts then split at the same frames;
#   - that bad input (no bundle, a broken one, a file that is no WAV, bad
#     automation lines) gets a message and a failing status.
#
#   juce_bits.sh WORK_DIR
#
# The environment names the pieces (CTest sets them): ORVA_HOST
# (orva-host), ORVA_WAV_TOOL (orva_lv2_wav), ORVA_JUCE_HOST
# (orva-juce-host), ORVA_VST3_BUNDLE (the bundle folder). Exit status 0 when
# every case passes, 1 when one does not.
# shellcheck source=../../support/report.sh
source "$(dirname "$0")/../../support/report.sh"

work=$1
: "${ORVA_HOST:?}" "${ORVA_WAV_TOOL:?}" "${ORVA_JUCE_HOST:?}" "${ORVA_VST3_BUNDLE:?}"
here=$(cd "$(dirname "$0")" && pwd)
juce=$ORVA_JUCE_HOST
bundle=$ORVA_VST3_BUNDLE

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
# No display: the host must work headless, as on CI.
unset DISPLAY WAYLAND_DISPLAY
export HOME=$work/home
mkdir -p "$HOME"

start=$(date +%s%N)

# --- Identity, as JUCE lists it ---------------------------------------------
if ! "$juce" "$bundle" --list >list.txt 2>list.err; then
  fail "--list: orva-juce-host could not list the plug-in: $(head -3 list.err)"
else
  field() { sed -n "s/^$1: //p" list.txt | head -1; }
  problems=()
  [ "$(field name)" = "ORVA Filter" ] || problems+=("name '$(field name)'")
  [ "$(field vendor)" = "ORVA" ] || problems+=("vendor '$(field vendor)'")
  category=$(field category)
  [[ $category == *Fx* && $category == *Filter* ]] || problems+=("category '$category'")
  [ "$(field channels)" = "2 in, 2 out" ] || problems+=("channels '$(field channels)'")
  [ "$(field latency)" = "0 samples" ] || problems+=("latency '$(field latency)'")
  tail_samples=$(field tail | awk '{print $1}')
  [[ $tail_samples =~ ^[0-9]+$ ]] && [ "$tail_samples" -gt 0 ] || problems+=("tail '$(field tail)'")
  [ "$(field parameters)" = 6 ] || problems+=("$(field parameters) parameters")
  # index: name | default | steps | automation
  expected_parameters=(
    "0: Frequency | default 0.5 | continuous | automatable"
    "1: Resonance | default 0 | continuous | automatable"
    "2: Extended | default 0 | 2 steps | automatable"
    "3: Reset | default 0 | 2 steps | automatable"
  )
  for line in "${expected_parameters[@]}"; do
    grep -qxF "parameter $line" list.txt || problems+=("no 'parameter $line'")
  done
  for edge in "4: Low edge" "5: High edge"; do
    grep -q "^parameter $edge | .* | not automatable\$" list.txt || problems+=("no read-only 'parameter $edge'")
  done
  # Frequency's text is the band: at the centre, the band orva-host's status
  # line shows for the default knob; elsewhere a band of the same form.
  band=$("$ORVA_HOST" info | sed -n 's/^status *Range //p')
  centre_text=$(field "parameter 0 text at 0.5")
  [ -n "$band" ] && [ "$centre_text" = "$band" ] || problems+=("Frequency's text at 0.5 '$centre_text', not '$band'")
  for value in 0 0.25 0.75 1; do
    text=$(field "parameter 0 text at $value")
    [[ $text =~ ^[0-9.]+K?Hz\ -\ [0-9.]+K?Hz$ ]] || problems+=("Frequency's text at $value '$text'")
  done
  [ "$(field "parameter 0 text at 0.25")" != "$centre_text" ] || problems+=("Frequency's text does not follow the knob")
  if [ ${#problems[@]} -eq 0 ]; then
    ok "--list: $(field name) by $(field vendor), $category, latency 0, tail $tail_samples samples at 44.1 kHz, 6 parameters, Frequency's text '$centre_text' at 0.5, '$(field "parameter 0 text at 0.25")' at 0.25"
  else
    fail "--list: $(IFS=';'; echo "${problems[*]}")"
    sed 's/^/     | /' list.txt
  fi
fi

# --- What JUCE's own parameters show and save ---------------------------------
# Set and saved before any block: the values set. Reset pressed through
# JUCE's parameter, four blocks with the message loop between them: JUCE's
# parameters read 0.5, 0 and off, each moved in one gesture, and the saved
# state holds them. The range switched: JUCE is asked to read the
# parameters again, and the Frequency text at the same value reads the band
# of the range now.
if ! "$juce" "$bundle" --host-view >view.txt 2>view.err; then
  fail "host view: orva-juce-host could not run it: $(head -3 view.err)"
else
  view_line() { sed -n "s/^$1: //p" view.txt | head -1; }
  problems=()
  [ "$(view_line "unplayed component state")" = "4f 52 56 41 01 01 00 00 9a 99 99 3e 33 33 33 3f" ] ||
    problems+=("saved before any block: $(view_line "unplayed component state")")
  [[ $(view_line "after-reset parameters") == "Frequency 0.5 | Resonance 0 | Extended 1 | Reset 0 |"* ]] ||
    problems+=("after Reset JUCE shows $(view_line "after-reset parameters")")
  edits=$(view_line "after-reset edits")
  for name in Frequency Resonance Reset; do
    [[ $edits =~ (^|\| )$name\ begin\ [0-9.]+\ end( |$) ]] ||
      problems+=("Reset reached $name as '$edits', not one gesture")
  done
  [ "$(view_line "after-reset component state")" = "4f 52 56 41 01 01 00 00 00 00 00 3f 00 00 00 00" ] ||
    problems+=("saved after Reset: $(view_line "after-reset component state")")
  for range in normal:20Hz extended:4Hz; do
    text=$(view_line "${range%%:*} text")
    [[ $text == "${range##*:} - "* ]] || problems+=("${range%%:*} range: Frequency 0.25 reads '$text'")
    [ "$(view_line "${range%%:*} refreshes")" -ge 1 ] 2>/dev/null ||
      problems+=("the ${range%%:*} range switch did not ask JUCE to read the parameters again")
  done
  if [ ${#problems[@]} -eq 0 ]; then
    ok "host view: saved before any block as set; after Reset JUCE shows Frequency 0.5, Resonance 0, Reset 0 (one gesture each: $edits) and saves them; the range switch refreshes the text ('$(view_line "normal text")', '$(view_line "extended text")')"
  else
    fail "host view: $(IFS=';'; echo "${problems[*]}")"
    sed 's/^/     | /' view.txt
  fi
fi

# --- State through getStateInformation / setStateInformation -----------------
# The round trip sets Frequency 0.3, Resonance 0.7, Extended on; the state is
# 'ORVA', version 1, extended 1, two zero bytes, then 0.3f and 0.7f.
if ! "$juce" "$bundle" --state-roundtrip >state.txt 2>state.err; then
  fail "state: orva-juce-host could not make the round trip: $(head -3 state.err)"
else
  state_line() { sed -n "s/^$1: //p" state.txt | head -1; }
  set_values="Frequency 0.300000012 | Resonance 0.699999988 | Extended 1 | Reset 0"
  default_values="Frequency 0.5 | Resonance 0 | Extended 0 | Reset 0"
  saved_bytes="4f 52 56 41 01 01 00 00 9a 99 99 3e 33 33 33 3f"
  problems=()
  [[ $(state_line "set parameters") == "$set_values |"* ]] || problems+=("set: $(state_line "set parameters")")
  [ "$(state_line "saved component state")" = "$saved_bytes" ] ||
    problems+=("saved state '$(state_line "saved component state")', not '$saved_bytes'")
  [[ $(state_line "fresh parameters") == "$default_values |"* ]] ||
    problems+=("a fresh instance: $(state_line "fresh parameters")")
  loaded=$(state_line "loaded parameters")
  [[ $loaded == "$set_values |"* ]] || problems+=("loaded: $loaded")
  [ "$(state_line "loaded component state")" = "$saved_bytes" ] ||
    problems+=("loaded state '$(state_line "loaded component state")'")
  for refused in other-magic cut-short; do
    [ "$(state_line "$refused parameters")" = "$loaded" ] ||
      problems+=("after a $refused state: $(state_line "$refused parameters")")
    [ "$(state_line "$refused component state")" = "$saved_bytes" ] ||
      problems+=("after a $refused state, the state is '$(state_line "$refused component state")'")
  done
  if [ ${#problems[@]} -eq 0 ]; then
    ok "state: saved as $saved_bytes, loaded into a fresh instance as $set_values; a state with another magic and a cut-short one change nothing"
  else
    fail "state: $(IFS=';'; echo "${problems[*]}")"
    sed 's/^/     | /' state.txt
  fi
fi

# --- Bits ---------------------------------------------------------------------
# Renders IN with both hosts (the same automation file and --block) and
# compares every sample.
compare_render() {
  local label=$1 in=$2 moves=$3 block=$4 stem=$5
  if ! "$ORVA_HOST" render "$in" "$stem-vdj.wav" --automation "$moves" --block "$block" --quiet \
    --subtype float \
    >"$stem-vdj.log" 2>&1; then
    fail "$label: orva-host could not render: $(head -3 "$stem-vdj.log")"
    return
  fi
  if ! "$juce" "$bundle" "$in" "$stem-juce.wav" --block "$block" --automation "$moves" \
    >"$stem-juce.log" 2>&1; then
    fail "$label: orva-juce-host could not play the file: $(head -3 "$stem-juce.log")"
    return
  fi
  local result
  if result=$("$ORVA_WAV_TOOL" compare "$stem-vdj.wav" "$stem-juce.wav"); then
    ok "$label: $result"
  else
    fail "$label: $result"
  fi
}

# The still settings, as the other host tests play them.
# shellcheck source=../../battery/still_settings.sh
. "$here/../../battery/still_settings.sh"
settings=("${still_settings[@]}")
rates=(44100 96000)
blocks=(1 64 333 4096)

# The moves, each on a frame of its own (so no two changes ever share a
# block, whose order JUCE could not keep: it sends a block's changes in
# parameter order). For blocks of N frames every frame is moved up to a
# multiple of N, and past the previous move's.
cat >moves-base.txt <<'MOVES'
# frame    control    value
8192f      Frequency  0.05    # close a low-pass...
8256f      Resonance  1       # ...with strong resonance, while it glides
16384f     Frequency  0.5     # slam it open
20480f     Reset      1
24576f     Extended   1
28672f     Frequency  0.9     # flick the high-pass
29184f     Extended   0       # flip the range while it glides
32768f     Frequency  0.2
33280f     Reset      1       # while the low-pass glides
40960f     Extended   1
45056f     Resonance  0.6
49152f     Frequency  1       # closed high-pass
57344f     Frequency  0       # straight across to a closed low-pass
61440f     Reset      1
MOVES
for block in "${blocks[@]}"; do
  awk -v n="$block" '
    /^[0-9]+f/ {
      frame = substr($1, 1, length($1) - 1) + 0
      frame = int((frame + n - 1) / n) * n
      if (seen && frame <= last) frame = last + n
      last = frame; seen = 1
      printf "%df %s %s\n", frame, $2, $3
    }' moves-base.txt >"moves-$block.txt"
done

for rate in "${rates[@]}"; do
  "$ORVA_WAV_TOOL" make "still-$rate.wav" --rate "$rate" --seconds 1 || exit 2
  "$ORVA_WAV_TOOL" make "moves-$rate.wav" --rate "$rate" --seconds 2 || exit 2
  for setting in "${settings[@]}"; do
    read -r name frequency resonance extended <<<"$setting"
    # The range first, as it sets what the knob means (as orva-host's own
    # --extended does).
    printf '0f Extended %s\n0f Frequency %s\n0f Resonance %s\n' "$extended" "$frequency" \
      "$resonance" >"setting-$name.txt"
    for block in "${blocks[@]}"; do
      compare_render "$rate Hz $name, blocks of $block" "still-$rate.wav" "setting-$name.txt" \
        "$block" "still-$rate-$name-$block"
    done
  done
  for block in "${blocks[@]}"; do
    compare_render "$rate Hz moves, blocks of $block ($(wc -l <"moves-$block.txt") changes up to frame $(tail -1 "moves-$block.txt" | cut -d'f' -f1))" \
      "moves-$rate.wav" "moves-$block.txt" "$block" "moves-$rate-$block"
  done
done

# Integer WAVs: JUCE's conversion to float gives the samples libsndfile
# gives orva-host. The files are orva-host's own renders of the test signal,
# written as 16- and 24-bit PCM.
for subtype in pcm16 pcm24; do
  if ! "$ORVA_HOST" render still-44100.wav "$subtype.wav" --subtype "$subtype" --quiet >"$subtype.log" 2>&1; then
    fail "a $subtype input: orva-host could not make it: $(head -3 "$subtype.log")"
    continue
  fi
  compare_render "44100 Hz resonance-1 from a $subtype file, blocks of 64" "$subtype.wav" \
    setting-resonance-1.txt 64 "$subtype"
done

# --- Bad input ----------------------------------------------------------------
# Each case: a name, the message expected on stderr (a fixed string), and the
# arguments after the program. Every one must fail with that message.
mkdir -p "not-a-plugin.vst3/Contents/x86_64-linux" "empty.vst3"
echo "not a shared object" >"not-a-plugin.vst3/Contents/x86_64-linux/not-a-plugin.so"
echo "RIFF, but not really" >not-a-wav.wav
printf '0 Frequency 0.5\n0.5 Cutoff 0.2\n' >unknown-control.txt
printf '0 Frequency 1.5\n' >slider-out-of-range.txt
printf '1000f Frequency 0.5\n10f Resonance 0.2\n' >out-of-order.txt
printf '0 Extended 0.5\n' >switch-half.txt
printf '12x Frequency 0.5\n' >bad-time.txt
printf '0 Frequency\n' >two-fields.txt
in=still-44100.wav
bad_cases=(
  "a missing bundle|no VST3 bundle at|$work/missing.vst3 $in out.wav"
  "a bundle without its shared object|has no Contents/x86_64-linux/empty.so|empty.vst3 $in out.wav"
  "a bundle whose object does not load|cannot load not-a-plugin.vst3:|not-a-plugin.vst3 $in out.wav"
  "a missing input file|cannot read missing.wav: no such file|BUNDLE missing.wav out.wav"
  "an input that is not a WAV|not-a-wav.wav is not a WAV file|BUNDLE not-a-wav.wav out.wav"
  "an unknown control|unknown-control.txt:2: no control named 'Cutoff'|BUNDLE $in out.wav --automation unknown-control.txt"
  "a slider value out of range|slider-out-of-range.txt:1: bad value '1.5' for Frequency|BUNDLE $in out.wav --automation slider-out-of-range.txt"
  "lines out of time order|out-of-order.txt:2: 10f (frame 10) comes before|BUNDLE $in out.wav --automation out-of-order.txt"
  "a switch at 0.5|switch-half.txt:1: bad value '0.5' for Extended|BUNDLE $in out.wav --automation switch-half.txt"
  "a bad time|bad-time.txt:1: bad time '12x'|BUNDLE $in out.wav --automation bad-time.txt"
  "a line of two fields|two-fields.txt:1: expected three fields|BUNDLE $in out.wav --automation two-fields.txt"
  "a missing automation file|cannot read the automation file missing.txt|BUNDLE $in out.wav --automation missing.txt"
  "a block of 0 frames|bad --block '0'|BUNDLE $in out.wav --block 0"
)
for entry in "${bad_cases[@]}"; do
  IFS='|' read -r label message arguments <<<"$entry"
  read -ra args <<<"$arguments"
  for i in "${!args[@]}"; do [ "${args[$i]}" = BUNDLE ] && args[i]=$bundle; done
  rm -f out.wav
  "$juce" "${args[@]}" >bad.out 2>bad.err
  rc=$?
  said=$(head -1 bad.err)
  if [ $rc -ne 0 ] && [ $rc -lt 128 ] && grep -qF -- "$message" bad.err && [ ! -e out.wav ]; then
    ok "refuses $label (status $rc): $said"
  else
    fail "refuses $label: status $rc, no output expected, message '$message' expected, said: $said"
  fi
done

elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
printf 'orva-juce-host: done in %d.%03d s\n' $((elapsed / 1000)) $((elapsed % 1000))
report_end
