# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Waiting, and ending the processes a test script started, for the scripts
# that run programs of their own in the background (editor_host.sh,
# tests/clap/qtractor/qtractor_bits.sh, tests/lv2/mixxx/session.sh).
# Sourced.
#
#   wait_until TENTHS CMD...   runs CMD until it succeeds, up to TENTHS x
#                              0.1 s; false if it never did
#   process_running PID        whether PID runs (a child that has ended but
#                              is not yet waited for does not)
#   process_end PID [TENTHS]   ends the process PID, by its id: TERM, then
#                              KILL if it still runs TENTHS x 0.1 s later
#                              (30 when not given), and waits for it; false
#                              when it had to be killed (nothing to do for
#                              an empty PID or a process already gone)

wait_until() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; ++i)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

process_running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}

process_end() {
  local pid=$1 tenths=${2:-30} killed=0 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < tenths; ++i)); do
    process_running "$pid" || break
    sleep 0.1
  done
  if process_running "$pid"; then
    kill -KILL "$pid" 2>/dev/null
    killed=1
  fi
  wait "$pid" 2>/dev/null
  return "$killed"
}

# Ends the test's own JACK server (named $JACK_DEFAULT_SERVER): 15 s on
# TERM, since a client killed before it costs the server a timeout of a
# second or more on its way out, and a server that is killed leaves its
# entry in the machine's table of JACK servers (eight at most) for good;
# then the semaphores its killed clients left in /dev/shm, named after it.
jack_server_end() {
  process_end "$1" 150
  local status=$?
  [ -n "${JACK_DEFAULT_SERVER:-}" ] && rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_*
  return "$status"
}
