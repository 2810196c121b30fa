#!/usr/bin/env bash
# The program as a native Wayland client on weston, driven by keys alone: the
# main window is seen in the compositor's screenshot, and keys typed at once
# after a box, the file dialog or a tool window closes reach the window below.
# Enter closes the banner and a second Enter opens Split; Ctrl+O, a path and
# Enter choose the file, and 1400, Tab and Enter typed right after the dialog
# closes split it into pieces of 1400 KiB; Escape closes the notice, and Tab,
# Enter, Enter typed with it close Split and open it again from the main
# window. weston fades a closing window out and gives the keyboard on only
# when the fade has ended: a key typed meanwhile would be lost, and the run
# would wait in vain.
#
# weston runs on a private X server (its X11 backend), whose keys xdotool
# types; which window has the keyboard is read off the program's own Wayland
# trace (WAYLAND_DEBUG).
#
# Usage: wayland_run.sh PROGRAM OUTPUT_DIR
# OUTPUT_DIR receives the screenshot and the logs when the run fails. Exits
# 77 when weston or an X server is not there.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/x_session.sh"

readonly SkipCode=77
readonly WaitSeconds=30
readonly PieceBytes=$((1400 * 1024))
# The main window's client area is teal but for its six buttons and the white
# title: some 80000 pixels, of which the banner may hide a part.
readonly Teal="rgb(0,128,128)" MinTealPixels=20000

program=$(realpath "$1")
output=$2
for tool in weston weston-screenshooter convert Xvfb xauth xdotool mcookie; do
  if ! command -v "$tool" >/dev/null; then
    echo "wayland run skipped: $tool is not installed (tools/setup installs it)"
    exit $SkipCode
  fi
done
rm -rf "$output"
mkdir -p "$output"
output=$(realpath "$output")
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-wayland.XXXXXX")
mkdir -p "$work/home" "$work/shots" "$work/data"
# The compositor's socket lives here; Wayland wants it private.
runtime=$work/runtime
mkdir -m 700 "$runtime"
trace=$work/partitor.log
westonPid=
appPid=
step=start

Stop() {
  local pid=$1
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
Cleanup() {
  Stop "$appPid"
  Stop "$westonPid"
  StopXServer
  rm -rf "$work"
}
trap Cleanup EXIT
Fail() {
  echo "wayland run failed at step '$step': $*" >&2
  cp "$work"/*.log "$output/" 2>/dev/null || true
  cp "$work"/shots/*.png "$output/" 2>/dev/null || true
  echo "the last screenshot and the logs (partitor.log is the Wayland trace): $output" >&2
  exit 1
}
trap 'Fail "stopped: the run took too long"' TERM INT

if ! StartXServer "$work"; then
  echo "wayland run skipped: Xvfb could not start here:"
  tail -20 "$work/xvfb.log"
  exit $SkipCode
fi
export XDG_RUNTIME_DIR=$runtime HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
# In a sanitizer build: what the system's libraries keep is not the program's.
export LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# --debug lets weston-screenshooter take pictures; pixman draws them.
socket=partitor-$$
weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 --socket="$socket" \
  --idle-time=0 --no-config --debug --log="$work/weston.log" >>"$work/weston.log" 2>&1 &
westonPid=$!
deadline=$(Deadline)
until [[ -S $runtime/$socket ]] && westonWindow=$(sed -n 's/.*x11 output.*window id \([0-9]*\).*/\1/p' "$work/weston.log") &&
  [[ -n $westonWindow ]]; do
  kill -0 "$westonPid" 2>/dev/null || Fail "weston ended: $(tail -5 "$work/weston.log")"
  (($(Now) < deadline)) || Fail "weston made no socket or no window on the X server"
  sleep 0.1
done
# No window manager hands the X keyboard to weston's window.
FocusOn "$westonWindow"

head -c $((2 * PieceBytes + 4321)) /dev/urandom >"$work/data/source.bin"

# The program stays off the X server: it is a Wayland client only.
(cd "$HOME" && unset DISPLAY && WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 \
  exec "$program") >"$trace" 2>&1 &
appPid=$!

# The caption of the top-level surface that has the keyboard now, read off
# the trace: surfaces, their roles and titles as the program made them, and
# the compositor's last keyboard enter or leave. Numbers of objects are used
# again once destroyed, so each is taken as last made.
KeyboardCaption() {
  awk '
    match($0, /get_xdg_surface\(new id xdg_surface@[0-9]+, wl_surface@[0-9]+/) {
      split(substr($0, RSTART, RLENGTH), ids, /@/); x = ids[2] + 0; s = ids[3] + 0
      surfaceOf[x] = s; title[s] = ""
    }
    match($0, /xdg_surface@[0-9]+\.get_toplevel\(new id xdg_toplevel@[0-9]+/) {
      split(substr($0, RSTART, RLENGTH), ids, /@/); toplevelOf[ids[3] + 0] = surfaceOf[ids[2] + 0]
    }
    match($0, /xdg_toplevel@[0-9]+\.set_title\(".*"\)/) {
      text = substr($0, RSTART, RLENGTH); split(text, ids, /[@.]/)
      sub(/^[^"]*"/, "", text); sub(/"\)$/, "", text); title[toplevelOf[ids[2] + 0]] = text
    }
    /wl_keyboard@[0-9]+\.enter\(/ { match($0, /wl_surface@[0-9]+/); focus = substr($0, RSTART + 11, RLENGTH - 11) + 0; has = 1 }
    /wl_keyboard@[0-9]+\.leave\(/ { has = 0 }
    END { if (has) print title[focus] }
  ' "$trace"
}
KeyboardOn() { [[ $(KeyboardCaption) == "$1" ]]; }
ExpectKeyboardOn() {
  local deadline
  deadline=$(Deadline)
  until KeyboardOn "$1"; do
    kill -0 "$appPid" 2>/dev/null || Fail "the program ended: $(grep -v '^\[' "$trace" | tail -5)"
    (($(Now) < deadline)) || Fail "the keyboard is not on '$1' but on '$(KeyboardCaption)'"
    sleep 0.05
  done
}

TealPixels() {
  convert "$1" -fill black +opaque "$Teal" -fill white -opaque "$Teal" -format '%[fx:int(mean*w*h)]' info:
}
step="main window"
deadline=$(Deadline)
while :; do
  kill -0 "$appPid" 2>/dev/null || Fail "the program ended: $(grep -v '^\[' "$trace" | tail -5)"
  rm -f "$work"/shots/*.png
  (cd "$work/shots" && WAYLAND_DISPLAY=$socket timeout 10 weston-screenshooter >>"$work/screenshooter.log" 2>&1) || true
  shots=("$work"/shots/*.png)
  [[ -f ${shots[0]} ]] && (($(TealPixels "${shots[0]}") >= MinTealPixels)) && break
  (($(Now) < deadline)) || Fail "no main window on the compositor's screen"
  sleep 0.5
done

step="after the banner"
ExpectKeyboardOn partitor
xdotool key Return Return
ExpectKeyboardOn Split

step="after the file dialog"
xdotool key ctrl+o
ExpectKeyboardOn Open
xdotool type --delay 10 -- "$work/data/source.bin"
# Enter may first only close the name completion's list; then it takes a
# second one.
for _ in 1 2 3; do
  xdotool key Return
  for _ in $(seq 20); do
    KeyboardOn Open || break 2
    sleep 0.05
  done
done
! KeyboardOn Open || Fail "the dialog did not take the file"
xdotool type 1400
xdotool key Tab Return
ExpectKeyboardOn partitor
[[ $(stat -c %s "$work/data/source.001" 2>/dev/null) -eq $PieceBytes ]] ||
  Fail "source.001 is not $PieceBytes bytes: the keys after the dialog were lost"

step="after the notice and the tool window"
# Escape closes the notice, Tab and Enter close Split from its Start button,
# and Enter on the main window's Split button opens it again.
splits=$(grep -c 'set_title("Split")' "$trace")
xdotool key Escape Tab Return Return
deadline=$(Deadline)
until (($(grep -c 'set_title("Split")' "$trace") > splits)) && KeyboardOn Split; do
  kill -0 "$appPid" 2>/dev/null || Fail "the program ended"
  (($(Now) < deadline)) || Fail "Split did not open again: the keyboard is on '$(KeyboardCaption)'"
  sleep 0.05
done

Stop "$appPid"
appPid=
kill "$westonPid"
status=0
wait "$westonPid" || status=$?
westonPid=
[[ $status -eq 0 ]] || Fail "weston ended with $status"
echo "wayland run: on weston as a Wayland client, no key typed after a box, the dialog or a window closed was lost"
