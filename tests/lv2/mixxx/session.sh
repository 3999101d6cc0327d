# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A Mixxx session of its own, for the engine test and tools/mixxx-check.sh:
# a JACK dummy server at a given rate under a server name of its own, an Xvfb
# display, and Mixxx 2.3 started on it with settings seeded from seed/ in a
# folder of the session's, so neither the user's Mixxx settings nor another
# JACK server or display is touched. Sourced; the functions set these:
#
#   mixxx_work      the session's folder (settings, logs, recordings)
#   mixxx_window    the X window id of Mixxx's main window
#   mixxx_log       Mixxx's own output (--logLevel debug)
#   mixxx_probe_log what the probe saw (port_probe.c), when one was preloaded
#
# mixxx_session_start WORK RATE TRACK [KEY=VALUE ...]
#   Seeds the settings (the KEY=VALUE pairs fill effects.xml's @KEY@ fields:
#   FREQUENCY, RESONANCE, EXTENDED, LINK, SUPER, META), starts the programs
#   and waits for the main window, with TRACK loaded into deck 2. Tries up to
#   three times; returns 1 with a message when it could not.
# mixxx_keys KEY ...     presses keys in Mixxx's window (Custom.kbd.cfg)
# mixxx_capture OUT SECONDS   records Mixxx's master output (jack_capture)
# mixxx_screenshot OUT   the main window as a PNG
# mixxx_session_stop     ends whatever the session started (also on EXIT)
#
# The environment may name the probe to preload (MIXXX_PROBE, with
# ORVA_LV2_URI); LV2_PATH must hold the bundle's folder.

# shellcheck source=../../support/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/processes.sh"

mixxx_seed=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/seed
mixxx_work=
mixxx_window=
mixxx_log=
mixxx_probe_log=
mixxx_jack_pid=
mixxx_xvfb_pid=
mixxx_pid=
mixxx_rate=

# Ends each process the session started, by its id: TERM, then KILL after
# five seconds if it is still there.
mixxx_session_stop() {
  process_end "$mixxx_pid" 50
  mixxx_pid=
  process_end "$mixxx_xvfb_pid" 50
  mixxx_xvfb_pid=
  process_end "$mixxx_jack_pid" 50
  mixxx_jack_pid=
  # A JACK server under this session's own name that is still there (none
  # has been seen; this says so if one is) is this session's: end it by id.
  if [ -n "${JACK_DEFAULT_SERVER:-}" ]; then
    local pid
    for pid in $(pgrep -x jackd 2>/dev/null); do
      if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "-n $JACK_DEFAULT_SERVER "; then
        echo "mixxx session: the JACK server $JACK_DEFAULT_SERVER (process $pid) was still running; ending it" >&2
        process_end "$pid" 50
        kill -KILL "$pid" 2>/dev/null
      fi
    done
  fi
  return 0
}

# The settings folder, seeded afresh.
mixxx_seed_settings() {
  local settings=$1
  shift
  local sed_args=(-e "s|@RATE@|$mixxx_rate|g" -e "s|@URI@|${ORVA_LV2_URI:-urn:orva:filter}|g")
  local pair
  for pair in "$@"; do
    sed_args+=(-e "s|@${pair%%=*}@|${pair#*=}|g")
  done
  rm -rf "$settings"
  mkdir -p "$settings"
  local file
  for file in mixxx.cfg soundconfig.xml effects.xml Custom.kbd.cfg; do
    sed "${sed_args[@]}" "$mixxx_seed/$file" >"$settings/$file" || return 1
  done
  if grep -q '@[A-Z]*@' "$settings/effects.xml"; then
    echo "mixxx session: effects.xml has fields left unfilled: $(grep -o '@[A-Z]*@' "$settings/effects.xml" | sort -u | tr '\n' ' ')" >&2
    return 1
  fi
}

mixxx_start_jack() {
  # No JACK client (Mixxx, jack_lsp, jack_capture) starts a server of its
  # own when this one is not there.
  export JACK_DEFAULT_SERVER=orva-mixxx-$$-$mixxx_rate JACK_NO_START_SERVER=1
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$mixxx_rate" -p 1024 \
    >"$mixxx_work/jackd.log" 2>&1 </dev/null &
  mixxx_jack_pid=$!
  for _ in $(seq 50); do
    if timeout 5 jack_lsp >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$mixxx_jack_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "mixxx session: the JACK dummy server did not start (see $mixxx_work/jackd.log)" >&2
  return 1
}

mixxx_start_xvfb() {
  local display_fd display=
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1600x1000x24 -nolisten tcp \
    >"$mixxx_work/xvfb.log" 2>&1 </dev/null &
  mixxx_xvfb_pid=$!
  for _ in $(seq 50); do
    read -r -t 0.2 -u "$display_fd" display && break
  done
  exec {display_fd}<&-
  if [ -z "$display" ]; then
    echo "mixxx session: Xvfb did not start (see $mixxx_work/xvfb.log)" >&2
    return 1
  fi
  export DISPLAY=:$display
}

# The pointer over a window, and keys to it: Mixxx takes keys in the window
# under the pointer (there is no window manager to give it the focus).
mixxx_pointer_over() {  # window id
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')" || return 1
  # The upper middle of the window: the waveforms in the default skin, which
  # take no keys of their own.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 8)) 2>/dev/null
}

mixxx_keys() {
  mixxx_pointer_over "$mixxx_window" || return 1
  xdotool key --delay 12 "$@"
}

mixxx_window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }

mixxx_start_mixxx() {
  local track=$1
  mixxx_log=$mixxx_work/mixxx.out
  mixxx_probe_log=$mixxx_work/probe.log
  rm -f "$mixxx_probe_log"
  local preload=()
  [ -n "${MIXXX_PROBE:-}" ] && preload=(env "LD_PRELOAD=$MIXXX_PROBE" "ORVA_PROBE_URI=${ORVA_LV2_URI:-urn:orva:filter}" "ORVA_PROBE_LOG=$mixxx_probe_log")
  # Its own home, so that nothing Mixxx or Qt keeps lands in the user's.
  HOME=$mixxx_work/home XDG_CONFIG_HOME=$mixxx_work/home/.config XDG_DATA_HOME=$mixxx_work/home/.local/share \
    XDG_CACHE_HOME=$mixxx_work/home/.cache XDG_RUNTIME_DIR=$mixxx_work/home/run \
    "${preload[@]}" mixxx --settingsPath "$mixxx_work/settings/" --logLevel debug "$track" \
    >"$mixxx_log" 2>&1 </dev/null &
  mixxx_pid=$!
  # The first-run question (where the music is) is answered with Escape;
  # then the main window, and the track loaded.
  local id loaded=0
  for _ in $(seq 160); do
    if ! kill -0 "$mixxx_pid" 2>/dev/null; then
      echo "mixxx session: Mixxx ended early (see $mixxx_log)" >&2
      return 1
    fi
    if id=$(mixxx_window_named "Choose music library directory") && [ -n "$id" ]; then
      mixxx_pointer_over "$id" && xdotool key Escape
    fi
    if grep -q "Displaying main window" "$mixxx_log" 2>/dev/null; then
      loaded=1
      break
    fi
    sleep 0.25
  done
  if [ $loaded -eq 0 ]; then
    echo "mixxx session: no main window after 40 s (see $mixxx_log)" >&2
    return 1
  fi
  for _ in $(seq 40); do
    if id=$(mixxx_window_named "Choose music library directory") && [ -n "$id" ]; then
      mixxx_pointer_over "$id" && xdotool key Escape
    fi
    mixxx_window=$(xdotool search --onlyvisible --name '^Mixxx' 2>/dev/null | head -1)
    [ -n "$mixxx_window" ] && [ -z "$(mixxx_window_named "Choose music library directory")" ] && break
    sleep 0.25
  done
  if [ -z "$mixxx_window" ]; then
    echo "mixxx session: Mixxx's main window is not to be found (see $mixxx_log)" >&2
    return 1
  fi
  # The default skin's full layout, at a known size, for the screenshot.
  xdotool windowmove --sync "$mixxx_window" 0 0 windowsize --sync "$mixxx_window" 1600 1000 2>/dev/null
  return 0
}

mixxx_session_start() {
  local work=$1 rate=$2 track=$3
  shift 3
  mixxx_work=$work
  mixxx_rate=$rate
  mkdir -p "$work/home/run"
  chmod 700 "$work/home/run"
  local attempt
  for attempt in 1 2 3; do
    mixxx_seed_settings "$work/settings" "$@" || return 1
    if mixxx_start_jack && mixxx_start_xvfb && mixxx_start_mixxx "$track"; then
      return 0
    fi
    echo "mixxx session: start $attempt of 3 failed; $( [ $attempt -lt 3 ] && echo trying again || echo giving up)" >&2
    for log in "$work/mixxx.out" "$work/jackd.log"; do
      [ -f "$log" ] && cp "$log" "$log.attempt$attempt"
    done
    mixxx_session_stop
    sleep 1
  done
  return 1
}

mixxx_capture() {  # OUT SECONDS
  rm -f "$1"
  timeout $(( ${2%.*} + 10 )) jack_capture --daemon -d "$2" -f wav \
    --port system:playback_1 --port system:playback_2 "$1" >/dev/null 2>&1 </dev/null
  [ -s "$1" ]
}

mixxx_screenshot() {  # OUT
  import -window "$mixxx_window" "$1" 2>/dev/null || import -window root "$1"
}
