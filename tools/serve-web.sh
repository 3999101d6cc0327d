#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Serves the web page on this machine only, for trying it in a browser:
#
#   tools/serve-web.sh [SITE_DIR] [PORT]
#
# SITE_DIR defaults to dist/web (tools/build.sh makes it; during development
# build/web/site from `cmake --preset web && cmake --build --preset web`).
# PORT defaults to 8000; 0 picks a free one. The page needs no server of its
# own: any static server does, as long as it sends JavaScript with a
# JavaScript type (module scripts insist on it).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
site=${1:-$root/dist/web}
port=${2:-8000}

if [ ! -f "$site/index.html" ] || [ ! -f "$site/orva-filter.wasm" ]; then
  echo "serve-web.sh: no built page in $site (tools/build.sh makes dist/web;" \
       "cmake --preset web && cmake --build --preset web makes build/web/site)" >&2
  exit 1
fi
if ! [[ $port =~ ^[0-9]+$ ]] || [ "$port" -gt 65535 ]; then
  echo "serve-web.sh: the port must be a number from 0 to 65535, not \"$port\"" >&2
  exit 2
fi
if ! command -v python3 >/dev/null; then
  echo "serve-web.sh: python3 is not installed" >&2
  exit 1
fi

# Python's own table (3.11 has both); a machine whose mime.types says
# otherwise would break the module scripts.
types=$(python3 -c 'import mimetypes; print(mimetypes.guess_type("a.js")[0], mimetypes.guess_type("a.wasm")[0])')
case $types in
  *javascript*" application/wasm") ;;
  *) echo "serve-web.sh: warning: python3 serves .js and .wasm as \"$types\"; the page may not load" >&2 ;;
esac

site=$(cd "$site" && pwd)
if [ "$port" = 0 ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
echo "ORVA Filter page: http://127.0.0.1:$port/  (serving $site; Ctrl-C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
