#!/usr/bin/env bash
# The program on a real X server with an accessibility bus, read as a screen
# reader reads it: the main window's buttons, then the Split window's file
# field and size edit, by the names the accessibility tree gives them; then,
# after a run in the Checksum window, the file and the checksum beside their
# names; then, during a long run, the Checksum window in the busy state, and
# idle again once Esc has stopped the run.
#
# Usage: accessibility_run.sh PROGRAM OUTPUT_DIR
# Exits 77 when no X server or no accessibility bus can be started here.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/x_session.sh"

readonly SkipCode=77
readonly WaitSeconds=30
readonly Python=/usr/bin/python3 # the system's, which has the bindings

program=$(realpath "$1")
output=$2
names=$(dirname "$(realpath "$0")")/accessible_names.py
launcher=/usr/libexec/at-spi-bus-launcher

Skip() {
  echo "accessibility run skipped: $*"
  exit $SkipCode
}
for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || Skip "$tool is not installed (tools/setup installs it)"
done
[[ -x $launcher ]] || Skip "at-spi2-core is not installed (tools/setup installs it)"
"$Python" -c 'import pyatspi' 2>/dev/null || Skip "python3-pyatspi is not installed (tools/setup installs it)"

rm -rf "$output"
mkdir -p "$output"
output=$(realpath "$output")
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-accessibility.XXXXXX")
mkdir -p "$work/home"
mkdir -m 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config
unset WAYLAND_DISPLAY SESSION_MANAGER QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS DBUS_SESSION_BUS_ADDRESS

Cleanup() {
  StopXServer
  rm -rf "$work"
}
trap Cleanup EXIT
Fail() {
  echo "accessibility run failed: $*" >&2
  cp "$work"/*.log "$output/" 2>/dev/null || true
  exit 1
}
trap 'Fail "stopped: the run took too long"' TERM INT

StartXServer "$work" || Skip "Xvfb could not start here: $(tail -5 "$work/xvfb.log")"

# Inside a session bus of its own: the accessibility bus, the program with
# its bridge on, and the reader.
export program names launcher Python work
status=0
dbus-run-session -- bash -c '
  set -euo pipefail
  "$launcher" --launch-immediately >>"$work/launcher.log" 2>&1 &
  launcherPid=$!
  trap "kill \$launcherPid \$appPid 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.1
  done
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress >/dev/null 2>&1 || exit 77
  export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  (cd "$HOME" && exec "$program") >>"$work/partitor.log" 2>&1 &
  appPid=$!
  "$Python" "$names" Partitor 30 Split Join Compare Checksum Exit Help OK \
    >>"$work/reader.log" 2>&1 || { echo "main window: $(cat "$work/reader.log")"; exit 1; }
  # The banner closes with Enter; Enter on the focused Split button shows
  # the Split window.
  Shown() { [[ -n $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null) ]]; }
  xdotool key Return
  for _ in $(seq 100); do Shown partitor || break; sleep 0.1; done
  ! Shown partitor || { echo "the banner stayed"; exit 1; }
  xdotool key Return
  "$Python" "$names" Partitor 30 "File to split" "Split file size (Kb)" Start Close \
    >>"$work/reader.log" 2>&1 || { echo "Split window: $(cat "$work/reader.log")"; exit 1; }
  # Close (two Tabs from the size edit) hands the keyboard back to the main
  # window, whose Checksum button is four Tabs from Split. There a file is
  # chosen and checksummed, and Enter closes the notice.
  printf abc >"$work/abc.txt"
  xdotool key Tab Tab Return
  for _ in $(seq 100); do Shown Split || break; sleep 0.1; done
  xdotool key Tab Tab Tab Tab Return
  for _ in $(seq 100); do Shown Checksum && break; sleep 0.1; done
  # Ctrl+O, the file FILE typed into the dialog, Enter; then Enter on Start.
  # Each waits until its window has the keyboard: on a bare X server a
  # window takes it only once the program has mapped it, after xdotool sees
  # it shown, and a loaded machine typed the path into the window below.
  Focused() { [[ $(xdotool getwindowfocus getwindowname 2>/dev/null) == "$1" ]]; }
  ChooseAndStart() {
    xdotool key ctrl+o
    for _ in $(seq 100); do Focused Open && break; sleep 0.1; done
    xdotool type --delay 20 "$1"
    xdotool key Return
    for _ in $(seq 100); do Focused Checksum && break; sleep 0.1; done
    xdotool key Return
  }
  ChooseAndStart "$work/abc.txt"
  for _ in $(seq 100); do Shown partitor && break; sleep 0.1; done
  xdotool key Return
  "$Python" "$names" Partitor 30 "File name: $work/abc.txt" "Checksum: 294" "Checksum [idle]" \
    >>"$work/reader.log" 2>&1 || { echo "Checksum window: $(cat "$work/reader.log")"; exit 1; }
  # A file of holes, too large to be read through while the reader looks.
  # The reader finds the window busy; Esc stops the run, Enter closes the
  # notice that says so.
  truncate -s 8T "$work/holes.bin"
  ChooseAndStart "$work/holes.bin"
  "$Python" "$names" Partitor 60 "Checksum [busy]" \
    >>"$work/reader.log" 2>&1 || { echo "a run: $(cat "$work/reader.log")"; exit 1; }
  xdotool key Escape
  for _ in $(seq 300); do Shown partitor && break; sleep 0.1; done
  Shown partitor || { echo "no notice after Esc"; exit 1; }
  xdotool key Return
  "$Python" "$names" Partitor 30 "Checksum [idle]" "File name: $work/holes.bin" \
    >>"$work/reader.log" 2>&1 || { echo "after the stop: $(cat "$work/reader.log")"; exit 1; }
' >>"$work/session.log" 2>&1 || status=$?
case $status in
0) echo "accessibility run: the accessibility tree names the main window's buttons and the Split window's fields, holds the checksum after a run and the busy state during one" ;;
77) Skip "no accessibility bus could be started: $(tail -5 "$work/launcher.log" 2>/dev/null)" ;;
*) Fail "$(tail -5 "$work/session.log")" ;;
esac
