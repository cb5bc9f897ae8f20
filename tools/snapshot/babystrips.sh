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
# still), turn (degrees about the vertical, to see the baby from another side); what the strip is
# for.
strips=(
  "idle           0.5   1.4  fixed     0"  # sitting, looking about
  "stroll         0.5   0.5  follow    0"  # the crawl
  "cursor         0.5   1.2  fixed     0"  # reaching after the pointer
  "baby-stand     0.3   1.3  fixed     0"  # pulling up to stand and sitting back
  "nap            0.5   2.5  fixed   150"  # lying down on the mat, eyes closing (it faces away after its crawl)
  "wake           0.2   0.9  fixed     0"  # stretching awake
  "baby-cuddle    0.3   1.5  fixed     0"
  "baby-cry       0.2   0.8  fixed     0"  # tears while the mouth is open
  "baby-meltdown  0.2   0.8  fixed     0"  # flushed, facing the viewer in the middle of the stage
  "baby-giggle    0.2   0.8  fixed     0"  # the happy open mouth with teeth
  "baby-peekaboo  0.3   1.4  fixed     0"
  "baby-toy       0.3   1.6  fixed     0"  # the rattle in the right hand
  "baby-soother   0.3   1.4  fixed     0"  # the soother at the mouth
  "drink          0.5   2.2  fixed     0"  # the bottle at the mouth
  "meal           0.5   2.5  fixed     0"  # the spoon at the mouth
  "poop           0.5   0.7  fixed     0"  # effort, then the green puffs by the hip
  "baby-diaper    0.3   1.3  fixed     0"  # the mat and the clean diaper
  "baby-bath      0.3   1.8  fixed     0"  # in the tub with the duck and bubbles, legs hidden
  "soiled         0.3   0.3  fixed     0"  # idle with a soiled diaper: the looping puffs
)

for line in "${strips[@]}"; do
  read -r name first spacing view turn <<<"$line"
  picked "$name" || continue
  extra=(--labels --turn "$turn")
  [ "$view" = follow ] && extra+=(--follow)
  draw_strip "$name" "$name" "$first" "$spacing" 6 "${extra[@]}"
done
exit $status
