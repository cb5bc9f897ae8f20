#!/usr/bin/env bash
# Shows a cat walking, idling and napping in a transparent pet window on a headless desktop with
# a compositor, over a checkered backdrop, for 65 seconds with the performance capture running.
# Writes FOLDER/petwindow-strip.png (screenshots, each labelled with its time, the cat's action
# and the frame rate asked for) and FOLDER/capture.txt (the capture's lines and the tool's figures).
#   tools/petwindow/demo.sh FOLDER
# BUILD names the build folder (default build).
set -euo pipefail
if [ $# -ne 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tool=${BUILD:-$here/build}/bin/petwindow
[ -x "$tool" ] || { echo "demo.sh: no petwindow at $tool (set BUILD)" >&2; exit 1; }
mkdir -p "$1"
folder=$(cd "$1" && pwd)
# Walking from 0 to 25 s, idling to 40 s, napping to the end.
"$here/scripts/headless" bash -c '
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
  sleep 0.5
  status=0
  "$1" --seconds 65 --capture --backdrop --script stroll:25,idle:15,nap:30 \
    --shots 4,8,12,16,29,34,38,46,54,62 --strip "$2/petwindow-strip.png" >"$2/capture.txt" || status=$?
  kill $compositor 2>/dev/null || true
  exit $status
' demo "$tool" "$folder"
cat "$folder/capture.txt"
echo "demo.sh: wrote $folder/petwindow-strip.png and $folder/capture.txt"
