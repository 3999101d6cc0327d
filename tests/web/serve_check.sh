#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/serve-web.sh, as the README runs it: it prints the address it
# serves on, on 127.0.0.1 only, and a browser gets the page, the module as
# application/wasm and the scripts as JavaScript from it.
#   serve_check.sh SERVE_SCRIPT SITE_DIR WORK_DIR
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
serve=$1 site=$2 work=$3
for program in python3 curl; do
  command -v "$program" >/dev/null || skip_all "$program is not installed"
done
[ -f "$site/index.html" ] || skip_all "no built page in $site (cmake --build --preset web)"
rm -rf "$work"
mkdir -p "$work"
"$serve" "$site" 0 >"$work/serve.log" 2>&1 &
server=$!
# shellcheck disable=SC2317 # run at exit (report_at_exit)
stop_server() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
report_at_exit stop_server
address=
for _ in $(seq 50); do
  address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.log" | head -1)
  [ -n "$address" ] && curl -fs -o /dev/null "$address" && break
  sleep 0.1
done
if [ -z "$address" ]; then
  fail "serve-web.sh printed no address:"; sed 's/^/     | /' "$work/serve.log"; exit 1
fi
for entry in "index.html text/html" "app.js text/javascript" "worklet.js text/javascript" \
             "orva-filter.wasm application/wasm" "orva-panel.wasm application/wasm"; do
  read -r file type <<<"$entry"
  got=$(curl -fs -o "$work/$file" -w '%{content_type}' "$address$file") || got="(no answer)"
  if [[ $got == "$type"* ]] && cmp -s "$work/$file" "$site/$file"; then
    ok "$file served as $got"
  else
    fail "$file: served as $got, expected $type and the built file"
  fi
done
# A bad port is refused with a message, not a traceback.
if message=$("$serve" "$site" 70000 2>&1); then
  fail "port 70000 was taken"
else
  ok "a bad port is refused: $message"
fi
report_end
