#!/usr/bin/env bash
# Draws one strip of frames per cat action with the snapshot tool's cat-motion scene, one PNG per
# action (named after it) in the given folder.
#   tools/snapshot/strips.sh FOLDER [ACTION...]
# With no actions it draws them all. SNAPSHOT names the tool (default: bin/snapshot of the build
# folder BUILD, default build); SIZE is one frame's size (default 260x220); STRIP_COLUMNS wraps a
# strip after that many frames (default: one row). The times below are seconds of the action's own
# age, at 60 steps a second; each frame is labelled with its age.
set -euo pipefail

scene=cat-motion
# shellcheck source=tools/snapshot/strip-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/strip-common.sh"
columns=${STRIP_COLUMNS:-64}

# action: first frame (s), frame spacing (s), frames, view (fixed: one view that shows the travel;
# follow: the cat's standing point kept still, so its travel goes but hops still show), turn
# (degrees about the vertical, to see the cat from another side); what the strip is for.
strips=(
  "idle         2.05  0.1   8  fixed     0"  # the first blink of the seed's schedule (2.2 s)
  "idle-sit     0     0.6   8  fixed     0"  # sits down, the slow blink at 3.2 s
  "stroll       1     0.2   8  follow    0"  # the walk, a stride every few frames
  "run          0.6   0.1   8  follow    0"  # running after the pointer, seen from the side
  "turn         0     0.15  8  fixed     0"  # turning round on the spot towards the pointer
  "groom        1     0.5   8  fixed     0"  # one wash: paw up, licks, the stroke over the face
  "nap          0     0.8   8  fixed   160"  # lies down, curls up, falls asleep (it faces away after its walk)
  "wake         0.3   0.55  8  fixed     0"  # the stretch, the yawn, the lick of the lips
  "yarn         1     0.35  8  fixed     0"  # crouches, the first stroke bats the ball
  "treat        0.5   0.6   8  fixed     0"  # head down, the treat drawn to the mouth, the crunch and crumbs
  "box          1.2   0.5   8  fixed     0"  # walks up, leaps in, turns and tucks in
  "butterfly    0.5   0.4   8  follow    0"  # watches, crouches, hops after it
  "pounce       0.4   0.25  8  fixed     0"  # the stalking crouch, the leap, the landing
  "knead        1.3   0.2   8  fixed     0"  # the front paws pressing in turn
  "belly        0.3   0.6   8  fixed     0"  # rolls over, the hand rubs the belly
  "curious      0.3   0.4   8  fixed     0"  # sniffing and looking
  "leave        0     0.3   8  follow    0"  # the look back on setting off
  "meal         0.5   1.2   8  fixed     0"  # the bowl served, eating
  "drink        0.5   1.2   8  fixed     0"  # the water served, lapping
  "medicine     0.5   0.6   8  fixed     0"  # the spoon at the mouth
  "brush        1     0.6   8  fixed   100"  # brush strokes over the back, seen from the side
  "litter       0.5   1.5   8  fixed     0"  # the tray cleaned while the cat watches
  "poop         0.3   1.1   8  fixed     0"  # sniff, squat, dropping, scratching over
  "visitor      0     0.15  8  follow    0"  # the dog's visiting cat walking past
  "visitor-run  0     0.08  8  follow    0"  # the visiting cat running past
)

for line in "${strips[@]}"; do
  read -r name first spacing frames view turn <<<"$line"
  picked "$name" || continue
  extra=(--columns "$columns" --labels --turn "$turn")
  [ "$view" = follow ] && extra+=(--follow)
  draw_strip "$name" "${name%-sit}" "$first" "$spacing" "$frames" "${extra[@]}"
done
exit $status
