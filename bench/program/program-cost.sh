#!/usr/bin/env bash
# What the whole program costs on a headless desktop with a compositor and a tray host: the time to
# its first frame, its memory after 60 s, and its CPU over 60 s of a napping and of a walking cat
# (see ProgramCost.cpp). Built with the benchmarks (-DTUMBLETOE_BENCH=ON).
#   bench/program/program-cost.sh      (BUILD names the build folder, default build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=${BUILD:-$here/build}/bin
[ -x "$bin/program-cost" ] || { echo "program-cost.sh: no program-cost in $bin (set BUILD)" >&2; exit 1; }
"$here/scripts/headless" bash -c '
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
  trayer --edge top --align right --widthtype pixel --width 100 --heighttype pixel --height 32 \
    --transparent false >/dev/null 2>&1 &
  tray=$!
  sleep 0.5
  status=0
  "$1/program-cost" "$1/pemberfold-tumbletoe" || status=$?
  kill $compositor $tray 2>/dev/null || true
  exit $status
' bench "$bin"
