#!/usr/bin/env bash
# Draws one strip of frames per dog action with the snapshot tool's dog-motion scene, one PNG per
# action (named after it, "corgi-" in front for the corgi) in the given folder.
#   tools/snapshot/dogstrips.sh FOLDER [STRIP...]
# With no strips it draws them all. SNAPSHOT names the tool (default: bin/snapshot of the build
# folder BUILD, default build); SIZE is one frame's size (default 260x220). The times below are
# seconds of the action's own age, at 60 steps a second; each frame is labelled with its age.
set -euo pipefail

if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
folder=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
snapshot=${SNAPSHOT:-${BUILD:-$here/build}/bin/snapshot}
size=${SIZE:-260x220}
rate=60
[ -x "$snapshot" ] || { echo "dogstrips.sh: no snapshot tool at $snapshot (set SNAPSHOT or BUILD)" >&2; exit 1; }
mkdir -p "$folder"

# strip: first frame (s), frame spacing (s), frames, view (fixed or follow: the dog's standing point
# kept still); what the strip is for.
strips=(
  "stroll          1     0.2   8  follow"  # the walk
  "fetch           0     0.4   8  fixed"   # the throw, the run out, the pickup and the way back
  "squirrel        0     0.4   8  fixed"   # the squirrel chase, running
  "cat-chase       0     0.4   8  fixed"   # the visiting cat's chase
  "playbow         0.3   0.3   8  fixed"
  "shake           0.3   0.3   8  fixed"
  "groom           0.5   0.5   8  fixed"
  "chew            0.5   0.6   8  fixed"
  "paw             0.5   0.4   8  fixed"
  "nap             0     0.8   8  fixed"
  "wake            0.3   0.5   8  fixed"
  "treat           0.5   0.6   8  fixed"
  "meal            0.5   1.2   8  fixed"
  "drink           0.5   1.2   8  fixed"
  "medicine        0.5   0.6   8  fixed"
  "brush           1     0.6   8  fixed"
  "poop            0.3   1.1   8  fixed"
  "toilet          0.3   1.1   8  fixed"
  "belly           0.3   0.6   8  fixed"
)

steps() { awk -v s="$1" -v r="$rate" 'BEGIN { printf "%d", s * r + 0.5 }'; }

wanted=" $* "
status=0
for line in "${strips[@]}"; do
  read -r action first spacing frames view <<<"$line"
  for name in "$action" "corgi-$action"; do
    [ $# -eq 0 ] || [[ $wanted == *" $name "* ]] || continue
    extra=()
    [ "$view" = follow ] && extra+=(--follow)
    if ! "$snapshot" --scene dog-motion --action "$name" --size "$size" --delta "$(awk -v r=$rate 'BEGIN { print 1 / r }')" \
        --skip "$(steps "$first")" --every "$(steps "$spacing")" --frames "$frames" --labels "${extra[@]}" --out "$folder/$name.png"; then
      echo "dogstrips.sh: the strip \"$name\" failed" >&2
      status=1
    fi
  done
done
exit $status
