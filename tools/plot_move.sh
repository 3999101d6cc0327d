#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws the peak envelope of one move through the built plug-in beside the
# battery's test plug-in that keeps the old Direct Form II recursion: the
# demo loop at a closed low-pass (knob 0.0457, 50 Hz) with resonance 1, then
# Reset pressed at 2 s. Writes the PNG given (default docs/reset-envelope.png).
#
#   tools/plot_move.sh [OUT.png]     (after tools/build.sh or a native build)
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$ORVA_ROOT/docs/reset-envelope.png}")
build=$ORVA_ROOT/build/native
host=$build/tools/orva_host/orva-host
old=$build/tests/validation/bad_bursting_recursion.so
for f in "$host" "$old" "$build/liborva-filter.so"; do
  [ -e "$f" ] || { echo "plot_move.sh: $f is missing: build the native preset first" >&2; exit 1; }
done
command -v gnuplot >/dev/null || { echo "plot_move.sh: needs gnuplot (apt-get install gnuplot-nox)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '0 Frequency 0.0457\n0 Resonance 1\n2 Reset 1\n' >moves.txt
"$host" generate loop.wav --seconds 4 --rate 44100 >/dev/null
"$host" render loop.wav now.au --automation moves.txt --format au --subtype float >/dev/null
"$host" --plugin "$old" render loop.wav old.au --automation moves.txt --format au --subtype float \
  >/dev/null

# Peak of both channels over 5 ms windows, in dBFS (AU: a 24-byte header,
# then big-endian floats).
envelope() {
  od -An -v -f --endian=big -j 24 -w8 "$1" |
    awk -v rate=44100 -v window=220 '
      { m = ($1 < 0 ? -$1 : $1); r = ($2 < 0 ? -$2 : $2); if (r > m) m = r;
        if (m > peak) peak = m; n++;
        if (n % window == 0) { printf "%.4f %.2f\n", n / rate, 20 * log(peak + 1e-12) / log(10); peak = 0 } }'
}
envelope old.au >old.dat
envelope now.au >now.dat
gnuplot <<GNUPLOT
set terminal pngcairo size 900,420 font "DejaVu Sans,10"
set output "$out"
set title "Reset at resonance 1 from a closed low-pass (50 Hz), demo loop, 44.1 kHz"
set xlabel "time (s): Reset pressed at 2 s"
set ylabel "peak over 5 ms (dBFS)"
set yrange [-60:50]
set grid
set key top left
set arrow from 2, graph 0 to 2, graph 1 nohead dashtype 2 lc rgb "#888888"
plot "old.dat" with lines lw 1.5 lc rgb "#d62728" title "before: Direct Form II biquads", \
     "now.dat" with lines lw 1.5 lc rgb "#1f77b4" title "now: trapezoidal state-variable filters"
GNUPLOT
echo "wrote $out"
