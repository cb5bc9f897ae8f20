#!/usr/bin/env bash
# What one cat on the desktop costs the whole process, drawn the way the program draws it (pet
# renderer, render thread, pet window), on a headless desktop with a compositor:
#   napping   30 s of a cat asleep (1/12 s frames once the nap settles)
#   walking   30 s of a cat strolling (1/30 s frames)
#   new coat  a walking cat whose coat changes at 10 s: the longest main-loop turn in the 5 s after
# Each prints the tool's line of figures: wall and process CPU time, share of one core, frames
# drawn, CPU per frame, resident memory and the longest main-loop turn. This machine is shared and
# its figures wander: run it more than once.
#   bench/desktop/process-cost.sh      (BUILD names the build folder, default build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tool=${BUILD:-$here/build}/bin/petwindow
[ -x "$tool" ] || { echo "process-cost.sh: no petwindow at $tool (set BUILD)" >&2; exit 1; }
"$here/scripts/headless" bash -c '
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
  sleep 0.5
  echo "napping:";  "$1" --script nap:60 --measure-from 12 --seconds 42 | grep "^petwindow:"
  echo "walking:";  "$1" --script stroll:60 --measure-from 5 --seconds 35 | grep "^petwindow:"
  echo "new coat:"; "$1" --script stroll:60 --measure-from 5 --seconds 20 --change-coat 10:siamese | grep "^petwindow:"
  kill $compositor 2>/dev/null || true
' bench "$tool"
