#!/usr/bin/env bash
# The program at twice the scale (QT_SCALE_FACTOR=2) on small screens, 1024 x
# 768 and 640 x 480, under a window manager: the main window and every tool
# window lie on the screen, frame and all, made to fit where their design is
# larger, and so do the file dialog and the banner, whose text scrolls on the
# smaller screen.
#
# Usage: small_screen_run.sh PROGRAM OUTPUT_DIR
# Exits 77 when no X server can be started here.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/x_session.sh"

readonly SkipCode=77
readonly WaitSeconds=30

program=$(realpath "$1")
output=$2
for tool in Xvfb xdotool xwininfo xprop openbox import; do
  if ! command -v "$tool" >/dev/null; then
    echo "small screen run skipped: $tool is not installed (tools/setup installs it)"
    exit $SkipCode
  fi
done
rm -rf "$output"
mkdir -p "$output"
output=$(realpath "$output")
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-small-screen.XXXXXX")
mkdir -p "$work/home" "$work/wm-home"
mkdir -m 700 "$work/runtime"
appPid=
wmPid=
screen=

Stop() {
  [[ -n $1 ]] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
Cleanup() {
  Stop "$appPid"
  Stop "$wmPid"
  StopXServer
  rm -rf "$work"
}
trap Cleanup EXIT
Fail() {
  echo "small screen run failed on $screen: $*" >&2
  import -window root "$output/failure-$screen.png" 2>/dev/null || true
  cp "$work"/*.log "$output/" 2>/dev/null || true
  echo "the screen and the logs: $output" >&2
  exit 1
}
trap 'Fail "stopped: the run took too long"' TERM INT

WaitWindow() {
  local name=$1 deadline id
  deadline=$(Deadline)
  until id=$(VisibleWindows "$name") && [[ -n $id ]]; do
    kill -0 "$appPid" 2>/dev/null || Fail "the program ended"
    (($(Now) < deadline)) || Fail "no window '$name' came up"
    sleep 0.1
  done
  head -1 <<<"$id"
}

# The frame's left, top, right and bottom edges on the screen, once the
# window manager tells the frame.
FrameEdges() {
  local id=$1 x y width height left right top bottom
  read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= //; s/,//gp')
  [[ -n ${bottom:-} ]] || return 1
  read -r x y width height < <(xwininfo -id "$id" | awk '
    /Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
    /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}')
  echo $((x - left)) $((y - top)) $((x + width + right)) $((y + height + bottom))
}

# WHAT's frame has its top-left corner on the screen, and with ALL its whole
# frame.
OnScreen() {
  local id=$1 all=$2 edges l t r b
  edges=$(FrameEdges "$id") || return 1
  read -r l t r b <<<"$edges"
  ((l >= 0 && t >= 0)) || return 1
  [[ -z $all ]] || ((r <= screenWidth && b <= screenHeight))
}
ExpectOnScreen() {
  local id=$1 what=$2 all=${3:-} deadline
  deadline=$(Deadline)
  until OnScreen "$id" "$all"; do
    (($(Now) < deadline)) || Fail "'$what' is not on the screen: frame $(FrameEdges "$id" || true)"
    sleep 0.1
  done
}

# Nothing written into the user's own home.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
  XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state \
  XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY SESSION_MANAGER QT_SCREEN_SCALE_FACTORS
for screen in 1024x768 640x480; do
  screenWidth=${screen%x*}
  screenHeight=${screen#*x}
  if ! StartXServer "$work" "$screen"; then
    echo "small screen run skipped: Xvfb could not start here: $(tail -5 "$work/xvfb.log")"
    exit $SkipCode
  fi
  StartWindowManager "$work" openbox

  (cd "$HOME" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 exec "$program") >>"$work/partitor.log" 2>&1 &
  appPid=$!
  main=$(WaitWindow "Partitor: Main")
  ExpectOnScreen "$main" "Partitor: Main" all
  # The banner's 18 lines at twice their size are taller than 480 pixels:
  # there its text scrolls, and the whole box is on the screen.
  banner=$(WaitWindow partitor)
  ExpectOnScreen "$banner" banner all
  xdotool key Return
  WaitGone "$banner" banner

  # Enter on the focused Split button, then Ctrl+O for the file dialog.
  xdotool key Return
  split=$(WaitWindow Split)
  ExpectOnScreen "$split" Split all
  xdotool key ctrl+o
  dialog=$(WaitWindow Open)
  ExpectOnScreen "$dialog" "the file dialog" all
  xdotool key Escape
  WaitGone "$dialog" "the file dialog"

  # The other tool windows from the main window's buttons: the window
  # manager's Alt+F4 closes a tool window, which hands the keyboard back to
  # the main window; then Tab from the button pressed last, and Enter.
  window=$split
  for next in "Join:Tab" "File Compare:Tab" "Checksum:Tab Tab"; do
    name=${next%%:*}
    xdotool key alt+F4
    WaitGone "$window" "the last tool window"
    # shellcheck disable=SC2086 # the keys, one word each
    xdotool key ${next#*:} Return
    window=$(WaitWindow "$name")
    ExpectOnScreen "$window" "$name" all
  done

  Stop "$appPid"
  appPid=
  Stop "$wmPid"
  wmPid=
  StopXServer
done
echo "small screen run: at scale 2 on 1024x768 and 640x480 every window and the dialog is on the screen, frame and all"
