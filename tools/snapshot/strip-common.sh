# shellcheck shell=bash disable=SC2034 # status is the sourcing script's to read
# What strips.sh and dogstrips.sh share; sourced by them (after set -euo pipefail) with their own
# arguments, FOLDER [STRIP...]. It prints the script's header comment for --help or no folder,
# finds the snapshot tool (SNAPSHOT, or bin/snapshot of the build folder BUILD, default build),
# makes the folder and leaves the strips named on the command line in "$@". SIZE is one frame's
# size (default 260x220); the strips' times are seconds at 60 steps a second.
#   picked NAME                 whether the strip NAME is to be drawn (all are when none is named)
#   draw_strip NAME ACTION FIRST SPACING FRAMES [OPTION...]
#                               draws the strip NAME of the scene $scene playing ACTION into the
#                               folder: the first frame at FIRST seconds, then FRAMES frames
#                               SPACING seconds apart, with the snapshot tool's further options;
#                               a failure is said and leaves status 1

me=$(basename "$0")
if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
  exit 2
fi
folder=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
snapshot=${SNAPSHOT:-${BUILD:-$here/build}/bin/snapshot}
size=${SIZE:-260x220}
rate=60
[ -x "$snapshot" ] || { echo "$me: no snapshot tool at $snapshot (set SNAPSHOT or BUILD)" >&2; exit 1; }
mkdir -p "$folder"

named=$#
wanted=" $* "
status=0

picked() { [ "$named" -eq 0 ] || [[ $wanted == *" $1 "* ]]; }

steps() { awk -v s="$1" -v r="$rate" 'BEGIN { printf "%d", s * r + 0.5 }'; }

draw_strip() {
  local name=$1 action=$2 first=$3 spacing=$4 frames=$5
  shift 5
  # shellcheck disable=SC2154 # scene is set by the sourcing script
  if ! "$snapshot" --scene "$scene" --action "$action" --size "$size" --delta "$(awk -v r=$rate 'BEGIN { print 1 / r }')" \
      --skip "$(steps "$first")" --every "$(steps "$spacing")" --frames "$frames" "$@" --out "$folder/$name.png"; then
    echo "$me: the strip \"$name\" failed" >&2
    status=1
  fi
}
