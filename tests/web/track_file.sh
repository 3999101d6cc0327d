#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page's WAV and AIFF reader against libsndfile, in node
# (node/track_file.test.mjs): sox writes the files, orva_lv2_wav (the
# environment's ORVA_WAV_TOOL) compares libsndfile's reading with the
# reader's. WORK_DIR takes the files.
#
#   track_file.sh WORK_DIR
# Exit status 0 when every format reads bit for bit, 1 when one does not,
# 77 (skipped) without node 20 or sox.
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
: "${ORVA_WAV_TOOL:?}"
[ $# -eq 1 ] || { echo "usage: track_file.sh WORK_DIR" >&2; exit 2; }
command -v node >/dev/null || skip_all "node is not installed (apt-get install nodejs)"
command -v sox >/dev/null || skip_all "sox is not installed (tools/install-deps.sh installs it)"
major=$(node -p 'process.versions.node.split(".")[0]')
[ "$major" -ge 20 ] || skip_all "node $(node --version) has no fs.openAsBlob (node 20 or later)"
here=$(cd "$(dirname "$0")" && pwd)
ORVA_WEB_WORK=$1 node --test "$here/node/track_file.test.mjs"
