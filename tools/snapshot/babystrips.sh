#!/usr/bin/env bash
# Draws one strip of six frames per baby activity with the snapshot tool's baby-activities scene,
# one PNG per activity (named after it) in the given folder.
#   tools/snapshot/babystrips.sh FOLDER [STRIP...]
# With no strips it draws them all. SNAPSHOT names the tool (default: bin/snapshot of the build
# folder BUILD, default build); SIZE is one frame's size (default 260x220). The times below are
# seconds of the activity's own age, at 60 steps a second; each frame is labelled with its age.
set -euo pipefail

scene=baby-activities
# shellcheck source=tools/snapshot/strip-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/strip-common.sh"

# strip: first frame (s), frame spacing (s), view (fixed or follow: the baby's standing point kept
# still); what the strip is for.
strips=(
  "idle           0.5   1.4  fixed"   # sitting, looking about
  "stroll         0.5   0.5  follow"  # the crawl
  "cursor         0.5   1.2  fixed"   # reaching after the pointer
  "baby-stand     0.3   1.3  fixed"   # pulling up to stand and sitting back
  "nap            0.5   2.5  fixed"   # lying down on the mat, eyes closing
  "wake           0.2   0.9  fixed"   # stretching awake
  "baby-cuddle    0.3   1.5  fixed"
  "baby-cry       0.2   0.8  fixed"   # tears while the mouth is open
  "baby-meltdown  0.2   0.8  fixed"   # flushed, facing the viewer in the middle of the stage
  "baby-giggle    0.2   0.8  fixed"   # the happy open mouth with teeth
  "baby-peekaboo  0.3   1.4  fixed"
  "baby-toy       0.3   1.6  fixed"   # the rattle in the right hand
  "baby-soother   0.3   1.4  fixed"   # the soother at the mouth
  "drink          0.5   2.2  fixed"   # the bottle at the mouth
  "meal           0.5   2.5  fixed"   # the spoon at the mouth
  "poop           0.3   1.6  fixed"   # effort, then the green puffs by the hip
  "baby-diaper    0.3   1.3  fixed"   # the mat and the clean diaper
  "baby-bath      0.3   1.8  fixed"   # in the tub with the duck and bubbles, legs hidden
  "soiled         0.3   0.3  fixed"   # idle with a soiled diaper: the looping puffs
)

for line in "${strips[@]}"; do
  read -r name first spacing view <<<"$line"
  picked "$name" || continue
  extra=(--labels)
  [ "$view" = follow ] && extra+=(--follow)
  draw_strip "$name" "$name" "$first" "$spacing" 6 "${extra[@]}"
done
exit $status
