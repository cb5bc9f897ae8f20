#!/usr/bin/env bash
# Draws one strip of frames per dog action with the snapshot tool's dog-motion scene, one PNG per
# action (named after it, "corgi-" in front for the corgi) in the given folder.
#   tools/snapshot/dogstrips.sh FOLDER [STRIP...]
# With no strips it draws them all. SNAPSHOT names the tool (default: bin/snapshot of the build
# folder BUILD, default build); SIZE is one frame's size (default 260x220). The times below are
# seconds of the action's own age, at 60 steps a second; each frame is labelled with its age.
set -euo pipefail

scene=dog-motion
# shellcheck source=tools/snapshot/strip-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/strip-common.sh"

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

for line in "${strips[@]}"; do
  read -r action first spacing frames view <<<"$line"
  for name in "$action" "corgi-$action"; do
    picked "$name" || continue
    extra=(--labels)
    [ "$view" = follow ] && extra+=(--follow)
    draw_strip "$name" "$name" "$first" "$spacing" "$frames" "${extra[@]}"
  done
done
exit $status
