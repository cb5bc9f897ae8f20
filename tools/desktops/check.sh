#!/usr/bin/env bash
# Checks the real program's pet window under a real desktop's window manager and compositor: an
# ordinary window (xev) has the keyboard, the program starts over it, its pet placed above
# windows, and then
#   - the keyboard focus stays with that window (X input focus and _NET_ACTIVE_WINDOW);
#   - a click where the pet's window lies over it reaches it, and typing reaches it;
#   - control: with the pet window's input shape made whole, the same click stops at the pet's
#     window (so the click above really passed through it);
#   - the program's own menus open: started again it opens Settings over the ordinary window, and a
#     click on its menu bar opens a menu; Settings closed, the keyboard goes back to the ordinary
#     window;
#   - another ordinary window, opened after the pet, takes the keyboard when clicked through the
#     pet's window, and the pet stays above it when it is raised;
#   - in the Wayland modes: a click through the pet's window and typing reach a Wayland program's
#     window (native-window.py: GTK, which needs gir1.2-gtk-3.0).
# One line per check, "ok" or "FAILED"; exit status 1 when one failed. Under mutter and KWin as
# Wayland compositors the click on the Wayland window fails, and under mutter so does the click that
# should give the other window the keyboard: both take an XWayland window as a whole for the
# pointer, whatever its X shapes (README, "What it does not do").
#   tools/desktops/check.sh MODE [FOLDER]
# MODE: mutter-x11, kwin-x11, kwin-x11-nocompositing (KWIN_COMPOSE=N: the pet's window is then
# shaped), mutter-wayland or kwin-wayland. The X11 modes run the window manager on
# scripts/headless's Xvfb display (mutter --x11, kwin_x11) and click with xdotool. The Wayland
# modes run a headless compositor with XWayland (mutter --wayland --headless, kwin_wayland
# --virtual), which the program goes through, and click through the compositor, so that its own
# hit test decides: mutter's remote desktop interface (mutter-input.py), KWin's fake input protocol
# (kwin-fake-input.c, built here: it needs libwayland-dev and plasma-wayland-protocols).
# FOCUS=mouse gives the window manager focus-follows-mouse (mutter's "sloppy" focus mode, KWin's
# FocusFollowsMouse policy), and the pointer then also moves over the pet's window where nothing
# but the desktop lies below. FOLDER (default a temporary one) keeps the logs and screenshots (X11
# modes). BUILD names the build folder (default build). Needs mutter, or kwin-x11 / kwin-wayland.
# Plain mutter and KWin have no tray host (GNOME Shell and Plasma's shell are not run): the tray's
# menu is not checked.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)

usage() {
  sed -n '2,/^set /p' "$0" | sed -n 's/^# \{0,1\}//p'
  exit 2
}

if [ -z "${CHECK_STAGE:-}" ]; then
  [ $# -ge 1 ] && [ $# -le 2 ] || usage
  case $1 in mutter-x11 | mutter-wayland | kwin-x11 | kwin-x11-nocompositing | kwin-wayland) ;; *) usage ;; esac
  program=${BUILD:-$top/build}/bin/pemberfold-tumbletoe
  [ -x "$program" ] || { echo "check.sh: no program at $program (set BUILD)" >&2; exit 1; }
  folder=${2:-$(mktemp -d /tmp/desktops-check.XXXXXX)}
  mkdir -p "$folder"
  folder=$(cd "$folder" && pwd)
  if [ "$1" = kwin-wayland ]; then
    protocol=/usr/share/plasma-wayland-protocols/fake-input.xml
    [ -f "$protocol" ] && command -v wayland-scanner >/dev/null ||
      { echo "check.sh: kwin-wayland needs plasma-wayland-protocols and libwayland-dev" >&2; exit 1; }
    wayland-scanner client-header "$protocol" "$folder/fake-input-client-protocol.h"
    wayland-scanner private-code "$protocol" "$folder/fake-input-protocol.c"
    cc -O1 -I"$folder" -o "$folder/kwin-fake-input" "$here/kwin-fake-input.c" "$folder/fake-input-protocol.c" \
      $(pkg-config --cflags --libs wayland-client)
  fi
  CHECK_STAGE=desktop CHECK_MODE=$1 CHECK_FOLDER=$folder CHECK_PROGRAM=$program \
    "$top/scripts/headless" "$0" || true
  # The compositors do not pass on their session's exit status: the checks' lines tell.
  [ -s "$folder/checks.txt" ] && cat "$folder/checks.txt" || echo "check.sh: no check ran (see $folder)"
  echo "check.sh: logs in $folder"
  [ -s "$folder/checks.txt" ] && ! grep -q FAILED "$folder/checks.txt"
  exit
fi

mode=$CHECK_MODE
folder=$CHECK_FOLDER

# Inside scripts/headless: the window manager on its Xvfb display, or a Wayland compositor whose
# session runs the checks.
if [ "$CHECK_STAGE" = desktop ]; then
  : >"$folder/checks.txt"
  if [ "${FOCUS:-}" = mouse ]; then
    export GSETTINGS_BACKEND=keyfile
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    printf '[org/gnome/desktop/wm/preferences]\nfocus-mode=%s\n' "'sloppy'" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
    printf '[Windows]\nFocusPolicy=FocusFollowsMouse\n' >"$XDG_CONFIG_HOME/kwinrc"
  fi
  # KWin is installed with a file capability that a container may not grant: a copy has none.
  binary() {
    if "$1" --version >/dev/null 2>&1; then command -v "$1"; else cp "$(command -v "$1")" "$folder/$1" && echo "$folder/$1"; fi
  }
  case $mode in
    mutter-x11 | kwin-x11 | kwin-x11-nocompositing)
      if [ "$mode" = mutter-x11 ]; then
        mutter --x11 --replace --sm-disable >"$folder/compositor.log" 2>&1 &
      elif [ "$mode" = kwin-x11 ]; then
        "$(binary kwin_x11)" --replace >"$folder/compositor.log" 2>&1 &
      else
        KWIN_COMPOSE=N "$(binary kwin_x11)" --replace >"$folder/compositor.log" 2>&1 &
      fi
      compositor=$!
      for _ in $(seq 300); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
      status=0
      CHECK_STAGE=session "$0" || status=$?
      kill "$compositor" 2>/dev/null || true
      wait "$compositor" 2>/dev/null || true
      exit $status
      ;;
    mutter-wayland)
      exec env -u DISPLAY CHECK_STAGE=session mutter --wayland --headless --virtual-monitor 1920x1080 --sm-disable \
        -- "$0" >"$folder/compositor.log" 2>&1
      ;;
    kwin-wayland)
      mkdir -p "$XDG_DATA_HOME/applications"
      cat >"$XDG_DATA_HOME/applications/desktops-check-input.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Desktop check input
Exec=$folder/kwin-fake-input
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
DESKTOP
      exec env -u DISPLAY CHECK_STAGE=session "$(binary kwin_wayland)" --virtual --xwayland --width 1920 --height 1080 \
        --exit-with-session "$0" >"$folder/compositor.log" 2>&1
      ;;
  esac
fi

# The session: the checks themselves.
exec >"$folder/session.log" 2>&1
failures=0
report() { # NAME ok|FAILED [DETAIL]
  echo "check: $mode: $1: $2${3:+ ($3)}" | tee -a "$folder/checks.txt"
  [ "$2" = ok ] || failures=$((failures + 1))
}
# Waits for a condition (shell code, evaluated anew each tenth of a second), a generous bound only
# as a safety net: until_true TENTHS 'CONDITION'.
until_true() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
click_at() { # X Y
  case $mode in
    *-x11*) xdotool mousemove --sync "$1" "$2" click 1 ;;
    mutter-wayland) /usr/bin/python3 "$here/mutter-input.py" move "$1" "$2" click ;;
    kwin-wayland) "$folder/kwin-fake-input" move "$1" "$2" click ;;
  esac
}
type_word() {
  case $mode in
    *-x11*) xdotool type --delay 40 "$1" ;;
    mutter-wayland) /usr/bin/python3 "$here/mutter-input.py" type "$1" ;;
    kwin-wayland) "$folder/kwin-fake-input" type "$1" ;;
  esac
}
press_escape() {
  case $mode in
    *-x11*) xdotool key Escape ;;
    mutter-wayland) /usr/bin/python3 "$here/mutter-input.py" key escape ;;
    kwin-wayland) "$folder/kwin-fake-input" key escape ;;
  esac
}
active() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p'; }
focus() { printf '0x%x' "$(xdotool getwindowfocus 2>/dev/null || echo 0)"; }
presses() { grep -c '^ButtonPress' "$folder/xev.log" || true; }
# The letters of the key presses xev saw (each press's third line names its keysym).
typed() { grep -A2 '^KeyPress' "$folder/xev.log" | sed -n 's/.*(keysym 0x[0-9a-f]*, \([a-z]\)).*/\1/p' | tr -d '\n'; }
echo "DISPLAY=$DISPLAY WAYLAND_DISPLAY=${WAYLAND_DISPLAY:-}"

# The program's preferences: the pet above ordinary windows, where it covers the ordinary window, and
# no welcome window, which takes the focus on a first start as it should.
bundle=$(sed -n 's/^TUMBLETOE_BUNDLE_IDENTIFIER:[A-Z]*=//p' "$(dirname "$(dirname "$CHECK_PROGRAM")")/CMakeCache.txt")
preferences=$XDG_CONFIG_HOME/${bundle:-example.vantry.PemberfoldTumbletoe}/preferences.plist
mkdir -p "$(dirname "$preferences")"
if [ -f "$preferences" ]; then
  sed -i 's|</dict>|\t<key>ShowWelcomeAtStartup</key>\n\t<false/>\n\t<key>CatWindowLevel</key>\n\t<string>above-windows</string>\n</dict>|' "$preferences"
else
  cat >"$preferences" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>ShowWelcomeAtStartup</key>
	<false/>
	<key>CatWindowLevel</key>
	<string>above-windows</string>
</dict>
</plist>
PLIST
fi

# In the Wayland modes a Wayland program's window (GTK, maximized: under every point of the display)
# opens first, beneath everything, and is given the keyboard by a click (see below).
case $mode in
  *-wayland)
    # No accessibility bridge: without its registry it stalls GTK for many seconds.
    NO_AT_BRIDGE=1 /usr/bin/python3 "$here/native-window.py" native >"$folder/native.log" 2>&1 &
    native=$!
    until_true 300 'grep -q "^shown" "$folder/native.log"' || true
    for _ in $(seq 5); do
      click_at 300 300
      until_true 10 'grep -q "^focus in" "$folder/native.log"' && break
    done
    ;;
esac

# The ordinary window, most of the display (the cat is over it wherever it walks), given the
# keyboard by a click on it.
xev -geometry 1700x900+100+80 -name below >"$folder/xev.log" 2>&1 &
xev=$!
until_true 300 'xdotool search --onlyvisible --name "^below\$" >/dev/null' || { report "an ordinary window" FAILED "xev did not show"; exit 1; }
below=$(printf '0x%x' "$(xdotool search --onlyvisible --name '^below$' | head -1)")
click_at 300 300
if until_true 300 '[ "$(focus)" = "$below" ]'; then
  report "the ordinary window has the keyboard" ok
else
  report "the ordinary window has the keyboard" FAILED "focus $(focus), active $(active), below $below"
fi
activeBefore=$(active)
focusBefore=$(focus)

# The program, whose pet window covers the display.
"$CHECK_PROGRAM" >"$folder/program.log" 2>&1 &
program=$!
petWindow() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
    xwininfo -id "$window" | grep -q 'Depth: 32' && xwininfo -id "$window" | grep -q 'Width: 1920' &&
      { printf '0x%x' "$window"; return 0; }
  done
  return 1
}
if until_true 600 'petWindow >/dev/null'; then
  pet=$(petWindow)
  report "the pet's window shows" ok "$pet"
else
  report "the pet's window shows" FAILED "no 32-bit window of the display's size"
  kill "$program" "$xev" 2>/dev/null || true
  exit 1
fi
xwininfo -id "$pet"
xprop -id "$pet"
# Whatever the window manager does with the new window it does at once: the focus is watched for
# 5 seconds after it shows.
changed=""
for _ in $(seq 50); do
  [ "$(focus)" = "$focusBefore" ] && [ "$(active)" = "$activeBefore" ] || { changed="focus $(focus), active $(active)"; break; }
  sleep 0.1
done
report "the keyboard stays with the ordinary window as the pet shows" "$([ -z "$changed" ] && echo ok || echo FAILED)" "$changed"

# Focus follows the mouse: the pointer over the pet's window, above the ordinary window and above
# nothing but the desktop, and back.
if [ "${FOCUS:-}" = mouse ]; then
  moved=""
  for at in "680 350" "1860 1040" "20 1040" "680 350"; do
    case $mode in
      *-x11*) xdotool mousemove --sync $at ;;
      mutter-wayland) /usr/bin/python3 "$here/mutter-input.py" move $at ;;
      kwin-wayland) "$folder/kwin-fake-input" move $at ;;
    esac
    for _ in $(seq 20); do
      [ "$(focus)" = "$focusBefore" ] && [ "$(active)" = "$activeBefore" ] || { moved="at $at: focus $(focus), active $(active)"; break 2; }
      sleep 0.1
    done
  done
  report "focus follows the mouse: the pointer over the pet's window leaves the keyboard where it is" \
    "$([ -z "$moved" ] && echo ok || echo FAILED)" "$moved"
fi

# A click where the pet's window covers the ordinary one, then typing.
before=$(presses)
click_at 680 350
if until_true 100 '[ "$(presses)" -gt "$before" ]'; then
  report "a click on the pet's window reaches the window below" ok
else
  report "a click on the pet's window reaches the window below" FAILED "xev saw no press; focus $(focus)"
fi
type_word hello
if until_true 100 '[ "$(typed)" = hello ]'; then
  report "typing reaches the window below" ok
else
  report "typing reaches the window below" FAILED "xev saw '$(typed)'"
fi
if [ "$(focus)" = "$focusBefore" ] && [ "$(active)" = "$activeBefore" ]; then
  report "the keyboard is still with the ordinary window" ok
else
  report "the keyboard is still with the ordinary window" FAILED "focus $(focus), active $(active)"
fi
import -window root "$folder/screen-pet.png" 2>/dev/null || true

# Control: the pet's window made to take clicks stops the same click. A shaped window (no
# compositor) takes none beside what it shows anyway: the clicks then go to the middle of the cat
# (asked to nap, so that it stays there), which on a shaped window must pass too.
# xwininfo gives the bounding shape's extents as WxH+X+Y from the window's corner.
catMiddle() {
  local extents width height x y
  extents=$(xwininfo -shape -id "$pet" | sed -n 's/.*Window shape extents: *\([0-9]*x[0-9]*[+-][0-9]*[+-][0-9]*\).*/\1/p')
  [ -n "$extents" ] || return 1
  read -r width height x y < <(echo "$extents" | sed 's/[x+]/ /g')
  echo "$((x + width / 2)) $((y + height / 2))"
}
controlAt=(680 350)
if catMiddle >/dev/null; then
  "$CHECK_PROGRAM" --action nap || true
  sleep 3 # lying down
  read -r -a controlAt < <(catMiddle)
  echo "the cat's middle: ${controlAt[*]}"
  before=$(presses)
  click_at "${controlAt[@]}"
  if until_true 100 '[ "$(presses)" -gt "$before" ]'; then
    report "a click on the cat of a shaped pet window reaches the window below" ok
  else
    report "a click on the cat of a shaped pet window reaches the window below" FAILED "at ${controlAt[*]}"
  fi
fi
/usr/bin/python3 "$here/xwindow.py" input-shape "$pet" whole
[ "${controlAt[0]}" = 680 ] || read -r -a controlAt < <(catMiddle)
before=$(presses)
click_at "${controlAt[@]}"
if until_true 20 '[ "$(presses)" -gt "$before" ]'; then
  report "control: a pet window that takes clicks stops them" FAILED "the press still reached xev: the check above proves nothing"
else
  report "control: a pet window that takes clicks stops them" ok
fi
/usr/bin/python3 "$here/xwindow.py" input-shape "$pet" empty

# The program's own menus: started again, it opens Settings; a click on its menu bar opens a menu.
"$CHECK_PROGRAM" >"$folder/program-again.log" 2>&1 || true
# The first ordinary 24-bit window of the program's.
settingsWindow() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
    xwininfo -id "$window" | grep -q 'Depth: 24' && xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q _NORMAL &&
      { echo "$window"; return 0; }
  done
  return 1
}
if until_true 300 'settingsWindow >/dev/null'; then
  settings=$(printf '0x%x' "$(settingsWindow)")
  report "started again, the program opens Settings" ok
  # Over the window that has the keyboard (_NET_CLIENT_LIST_STACKING lists bottom first).
  order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  if [[ " $order " == *" $below "*"$settings "* ]]; then
    report "Settings opens over the window that has the keyboard" ok
  else
    report "Settings opens over the window that has the keyboard" FAILED "stacking, bottom first: $order; Settings $settings"
  fi
  # The menu bar along the top of the window's own area.
  left=$(xwininfo -id "$settings" | sed -n 's/.*Absolute upper-left X: *//p')
  top=$(xwininfo -id "$settings" | sed -n 's/.*Absolute upper-left Y: *//p')
  menuWindow() {
    local window
    for window in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
      xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q -E 'DROPDOWN_MENU|POPUP_MENU' && return 0
    done
    return 1
  }
  # Clicked again while no menu shows: a window manager may take a moment before a window it just
  # mapped takes clicks.
  for _ in $(seq 10); do
    click_at $((left + 20)) $((top + 10))
    until_true 10 menuWindow && break
  done
  if menuWindow; then
    report "a click on the Settings window's menu bar opens a menu" ok
    press_escape
    until_true 100 '! menuWindow' || true
  else
    report "a click on the Settings window's menu bar opens a menu" FAILED "no menu window; focus $(focus)"
  fi
  # Closed as by its close button, Settings gives the keyboard back to the window that had it.
  /usr/bin/python3 "$here/xwindow.py" close "$settings"
  if until_true 100 '[ "$(focus)" = "$focusBefore" ]'; then
    report "Settings closed, the keyboard goes back to the ordinary window" ok
  else
    report "Settings closed, the keyboard goes back to the ordinary window" FAILED "focus $(focus), active $(active)"
  fi
else
  report "started again, the program opens Settings" FAILED
fi

# Another ordinary window, opened after the pet: a click on it through the pet's window gives it the
# keyboard, and raised, it stays below the pet (_NET_CLIENT_LIST_STACKING lists the managed windows
# bottom first).
xev -geometry 580x380+1300+650 -name later >"$folder/xev-later.log" 2>&1 &
xevLater=$!
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'; }
laterWindow() { xdotool search --onlyvisible --name '^later$' 2>/dev/null | head -1 | grep .; }
if until_true 300 'laterWindow >/dev/null'; then
  later=$(printf '0x%x' "$(laterWindow)")
  until_true 300 'stacking | grep -q "$later"' || true
  # A window manager may take a moment before a window it just mapped takes clicks: clicked again
  # until it has the keyboard.
  for _ in $(seq 5); do
    click_at 1860 1010
    until_true 10 '[ "$(focus)" = "$later" ]' && break
  done
  if [ "$(focus)" = "$later" ]; then
    report "a click through the pet's window gives an unfocused window the keyboard" ok
  else
    report "a click through the pet's window gives an unfocused window the keyboard" FAILED \
      "$(grep -c '^ButtonPress' "$folder/xev-later.log") presses reached it, focus $(focus)"
    # The other way to the top for the stacking check: the first ordinary window closed, the
    # window manager gives the keyboard to the one left.
    kill "$xev" 2>/dev/null || true
    until_true 100 '[ "$(focus)" = "$later" ]' || true
  fi
  order=$(stacking)
  echo "stacking: $order (pet $pet, below $below, later $later; focus $(focus))"
  if [ "${order##* }" = "$pet" ] && [ "$(focus)" = "$later" ]; then
    report "the pet stays above an ordinary window opened and raised after it" ok
  else
    report "the pet stays above an ordinary window opened and raised after it" FAILED "stacking, bottom first: $order; pet $pet, focus $(focus)"
  fi
else
  report "a click through the pet's window gives an unfocused window the keyboard" FAILED "the second xev did not show"
fi

# In a Wayland session: the Wayland program's window opened first lies below the pet; a click
# through the pet's window reaches it, and once the ordinary windows are closed and it has the
# keyboard back, typing does too (mutter gives it back only on a click).
case $mode in
  *-wayland)
    kill "$xev" "$xevLater" 2>/dev/null || true
    nativePresses() { grep -c '^press' "$folder/native.log" || true; }
    nativeTyped() { sed -n 's/^key \([a-z]\)$/\1/p' "$folder/native.log" | tr -d '\n'; }
    nativeFocused() { [ "$(sed -n 's/^focus //p' "$folder/native.log" | tail -1)" = in ]; }
    until_true 50 nativeFocused || true
    before=$(nativePresses)
    click_at 680 350
    if until_true 50 '[ "$(nativePresses)" -gt "$before" ]'; then
      report "a click on the pet's window reaches the Wayland window below" ok
    else
      report "a click on the pet's window reaches the Wayland window below" FAILED "it saw no press"
    fi
    if nativeFocused; then
      type_word hello
      if until_true 100 '[ "$(nativeTyped)" = hello ]'; then
        report "typing reaches the Wayland window" ok
      else
        report "typing reaches the Wayland window" FAILED "$(grep -c '^key' "$folder/native.log") keys"
      fi
    else
      echo "check: $mode: typing reaches the Wayland window: not checked (it has not the keyboard)" |
        tee -a "$folder/checks.txt"
    fi
    kill "$native" 2>/dev/null || true
    ;;
esac
import -window root "$folder/screen.png" 2>/dev/null || true
kill "$xevLater" 2>/dev/null || true

kill -TERM "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
kill "$xev" 2>/dev/null || true
[ "$failures" = 0 ]
