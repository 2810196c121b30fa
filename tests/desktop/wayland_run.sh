#!/usr/bin/env bash
# The program as a native Wayland client: weston's headless compositor with a
# socket of its own, the program on Qt's wayland platform, and the main
# window seen in the compositor's screenshot; then both end.
#
# Usage: wayland_run.sh PROGRAM OUTPUT_DIR
# OUTPUT_DIR receives the screenshot and the logs when the run fails. Exits
# 77 when weston is not installed.
set -euo pipefail

readonly SkipCode=77
readonly WaitSeconds=30
# The main window's client area is teal but for its six buttons and the white
# title: some 80000 pixels, of which the banner may hide a part.
readonly Teal="rgb(0,128,128)" MinTealPixels=20000

program=$(realpath "$1")
output=$2
for tool in weston weston-screenshooter convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "wayland run skipped: $tool is not installed (tools/setup installs it)"
    exit $SkipCode
  fi
done
rm -rf "$output"
mkdir -p "$output"
output=$(realpath "$output")
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-wayland.XXXXXX")
mkdir -p "$work/home" "$work/shots"
# The compositor's socket lives here; Wayland wants it private.
runtime=$work/runtime
mkdir -m 700 "$runtime"
westonPid=
appPid=

Now() { date +%s%N; }
Deadline() { echo $(($(Now) + WaitSeconds * 1000000000)); }

Stop() {
  local pid=$1
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
Cleanup() {
  Stop "$appPid"
  Stop "$westonPid"
  rm -rf "$work"
}
trap Cleanup EXIT
Fail() {
  echo "wayland run failed: $*" >&2
  cp "$work"/*.log "$output/" 2>/dev/null || true
  cp "$work"/shots/*.png "$output/" 2>/dev/null || true
  echo "the last screenshot and the logs: $output" >&2
  exit 1
}
trap 'Fail "stopped: the run took too long"' TERM INT

export XDG_RUNTIME_DIR=$runtime HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
unset DISPLAY WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
# In a sanitizer build: what the system's libraries keep is not the program's.
export LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# --debug lets weston-screenshooter take pictures; pixman draws them.
socket=partitor-$$
weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 --socket="$socket" \
  --idle-time=0 --no-config --debug --log="$work/weston.log" >>"$work/weston.log" 2>&1 &
westonPid=$!
deadline=$(Deadline)
until [[ -S $runtime/$socket ]]; do
  kill -0 "$westonPid" 2>/dev/null || Fail "weston ended: $(tail -5 "$work/weston.log")"
  (($(Now) < deadline)) || Fail "weston made no socket"
  sleep 0.1
done

export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
(cd "$HOME" && exec "$program") >"$work/partitor.log" 2>&1 &
appPid=$!

TealPixels() {
  convert "$1" -fill black +opaque "$Teal" -fill white -opaque "$Teal" -format '%[fx:int(mean*w*h)]' info:
}
deadline=$(Deadline)
while :; do
  kill -0 "$appPid" 2>/dev/null || Fail "the program ended: $(tail -5 "$work/partitor.log")"
  rm -f "$work"/shots/*.png
  (cd "$work/shots" && timeout 10 weston-screenshooter >>"$work/screenshooter.log" 2>&1) || true
  shots=("$work"/shots/*.png)
  [[ -f ${shots[0]} ]] && (($(TealPixels "${shots[0]}") >= MinTealPixels)) && break
  (($(Now) < deadline)) || Fail "no main window on the compositor's screen"
  sleep 0.5
done

Stop "$appPid"
appPid=
kill "$westonPid"
status=0
wait "$westonPid" || status=$?
westonPid=
[[ $status -eq 0 ]] || Fail "weston ended with $status"
echo "wayland run: the main window came up on weston as a Wayland client"
