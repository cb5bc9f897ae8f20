#!/usr/bin/env bash
# What the whole program costs in each of its usual states (cat walking and napping, dog walking,
# baby strolling, Christmas with the sleigh in flight on one and on two displays, the cat after a
# tour of the species and themes), with oneko as the reference: the program's and the X server's
# CPU, frames drawn a second and resident memory over 30 s windows, three rounds, minimum, median
# and maximum (see ProgramStates.cpp). Built with the benchmarks (-DTUMBLETOE_BENCH=ON).
#   bench/program/program-states.sh [--rounds N] [--only STATE,...] [--verbose]
#                                   (BUILD names the build folder, default build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=${BUILD:-$here/build}/bin
[ -x "$bin/program-states" ] || { echo "program-states.sh: no program-states in $bin (set BUILD)" >&2; exit 1; }
# The reference, among the packages scripts/install-deps installs.
if ! command -v oneko >/dev/null && [ ! -x /usr/games/oneko ]; then
  echo "program-states.sh: oneko is missing (scripts/install-deps installs it)" >&2
  exit 1
fi
exec "$here/scripts/headless" "$bin/program-states" "$@" "$bin/pemberfold-tumbletoe"
