#!/usr/bin/env bash
# The installed program on a real X server, driven as a person would: mouse
# clicks at the designed places, Tab, Enter and Escape, paths typed into the
# real file dialog. Split a file, join its pieces, compare and checksum the
# rebuilt file against the source, then end the program. Each window comes up
# centred and active, the window that was active before a box or the dialog
# is active again when it closes, and the main window is active again when a
# tool window closes (by its button or Alt+C), also with no window manager.
# The program's home holds nothing new at the end. Then the program is
# started with files, as a file manager opens them with it: each comes up
# chosen in its window after the banner.
#
# Usage: desktop_run.sh BUILD_DIR NOTICE_BOX OUTPUT_DIR [openbox]
# BUILD_DIR is installed into a fresh prefix; NOTICE_BOX shows one notice box,
# the picture the program's own boxes must match (no text can be read off an X
# window); OUTPUT_DIR receives the screenshots when the run fails. With
# openbox the run has a window manager: its frames count in the centring, a
# minimised window is restored by its button, and the window manager's close
# command (Alt+F4, WM_DELETE_WINDOW) ends the program in place of Exit.
# Exits 77 when no X server can be started here.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/x_session.sh"
source "$(dirname "$(realpath "$0")")/../install_apart.sh"

readonly SkipCode=77
readonly WaitSeconds=30 # for any one window to come or go, or the program to end
readonly PieceBytes=$((1400 * 1024))
readonly SourceBytes=$((2 * PieceBytes + 4321))
readonly NoticeCaption=partitor     # the executable's file name
readonly FailureCaption="Partitor 1.2" # the application title

build=$(realpath "$1")
noticeBox=$(realpath "$2")
output=$3
windowManager=${4:-}
[[ -z $windowManager || $windowManager == openbox ]] || {
  echo "desktop_run.sh: unknown window manager '$windowManager'" >&2
  exit 2
}
rm -rf "$output"
mkdir -p "$output"
output=$(realpath "$output")
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-desktop.XXXXXX")
mkdir -p "$work/steps" "$work/home" "$work/wm-home" "$work/runtime" "$work/data"
chmod 700 "$work/runtime"
data=$work/data
wmPid=
appPid=
step=start
shotCount=0

Cleanup() {
  if [[ -n $appPid ]]; then kill "$appPid" 2>/dev/null || true; fi
  if [[ -n $wmPid ]]; then kill "$wmPid" 2>/dev/null || true; fi
  StopXServer
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap Cleanup EXIT

Fail() {
  echo "desktop run failed at step '$step': $*" >&2
  if [[ -n ${DISPLAY:-} ]] && import -window root "$output/failure.png" 2>/dev/null; then
    echo "the screen when it failed: $output/failure.png" >&2
  fi
  cp "$work"/steps/*.png "$output/" 2>/dev/null || true
  cp "$work"/*.log "$output/" 2>/dev/null || true
  echo "screenshots of each step and the logs: $output" >&2
  exit 1
}

# The test's time limit ends the run with its pictures and a clean X server.
trap 'Fail "stopped: the run took too long"' TERM INT

# Names the step for the report and keeps a picture of the screen as it began.
Step() {
  step=$1
  shotCount=$((shotCount + 1))
  import -window root "$work/steps/$(printf '%02d' "$shotCount")-${step// /_}.png" 2>/dev/null || true
}

# Menus and lists drawn over a window.
IsPopup() { xwininfo -id "$1" 2>/dev/null | grep -q 'Override Redirect State: yes'; }

# The program is still there and shows no error box.
CheckProgram() {
  [[ -n $appPid ]] || return 0
  kill -0 "$appPid" 2>/dev/null || Fail "the program ended unasked"
  [[ -z $(VisibleWindows "$FailureCaption") ]] || Fail "an error box came up"
}

# Prints the id of the one visible window titled exactly NAME, once it is there.
WaitWindow() {
  local name=$1 deadline ids
  deadline=$(Deadline)
  while :; do
    ids=$(VisibleWindows "$name")
    if [[ -n $ids ]]; then
      [[ $(wc -l <<<"$ids") -eq 1 ]] || Fail "more than one window '$name'"
      echo "$ids"
      return
    fi
    CheckProgram
    (($(Now) < deadline)) || Fail "no window '$name' came up"
    sleep 0.1
  done
}

ExpectNoWindow() {
  [[ -z $(VisibleWindows "$1") ]] || Fail "the window '$1' is shown"
}

# The window that has the keyboard: the window manager's active window, or
# without one the X server's input focus.
ActiveWindow() {
  if [[ -n $windowManager ]]; then
    xdotool getactivewindow 2>/dev/null || true
  else
    xdotool getwindowfocus 2>/dev/null || true
  fi
}

ExpectActive() { WaitUntil "the window '$2' is not active" IsActive "$1"; }

# Prints how far the centre of the window with its frame is off the screen's,
# in half pixels; fails while the window manager tells no frame. xdotool's
# window geometry is off under a reparenting window manager; xwininfo's is not.
OffCentre() {
  local id=$1 x y width height left=0 right=0 top=0 bottom=0 screenWidth screenHeight
  read -r x y width height < <(xwininfo -id "$id" | awk '
    /Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
    /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}')
  if [[ -n $windowManager ]]; then
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= //; s/,//gp')
    [[ -n $bottom ]] || return 1
  fi
  read -r screenWidth screenHeight < <(xdotool getdisplaygeometry)
  echo $(((2 * (x - left) + width + left + right) - screenWidth)) \
    $(((2 * (y - top) + height + top + bottom) - screenHeight))
}

# The window with its frame comes to the centre of the screen (to the pixel
# that an odd size leaves). A window manager frames a window only once it is
# on the screen, and the program can centre it with its frame only after
# that, so the window is looked at until the window manager tells its frame
# and the frame is centred; one that does not get there in time fails.
ExpectCentred() {
  local id=$1 what=$2 off offX offY deadline
  deadline=$(Deadline)
  while :; do
    if off=$(OffCentre "$id"); then
      read -r offX offY <<<"$off"
      ((offX >= -2 && offX <= 2 && offY >= -2 && offY <= 2)) && return 0
    fi
    if (($(Now) >= deadline)); then
      [[ -n $off ]] || Fail "the window manager tells no frame of '$what'"
      Fail "'$what' is not centred: its frame's centre is off by $((offX / 2)), $((offY / 2))"
    fi
    sleep 0.1
  done
}

# A left click at a place of the window's client area.
Click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# Clicks a place of the window's client area until CONDITION holds, polled
# for a few seconds after each click. Under a bare X server Qt now and then
# drops the first click that follows a closing dialog or box. A click that
# does come twice changes nothing here: the conditions wait for the window
# that the first one opens, which takes the place (or blocks the window)
# before a second click could land.
readonly ClickTries=3 ClickWaitTenths=50
ClickUntil() {
  local id=$1 x=$2 y=$3
  shift 3
  for _ in $(seq $ClickTries); do
    Click "$id" "$x" "$y"
    for _ in $(seq $ClickWaitTenths); do
      "$@" && return 0
      CheckProgram
      sleep 0.1
    done
  done
  Fail "a click at $x, $y of window $id did nothing ($*)"
}

IsActive() { [[ $(ActiveWindow) == "$1" ]]; }
HasEnded() { ! kill -0 "$1" 2>/dev/null; }

# The id of the open menu list, if one is open.
OpenMenu() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$appPid" 2>/dev/null); do
    IsPopup "$window" && echo "$window" && return 0
  done
  return 1
}
MenuIsOpen() { OpenMenu >/dev/null; }

# Opens the menu at x, y of the window and clicks entry NUMBER of its COUNT
# entries, until the window that entry opens is shown. A menu that opened
# but lost the click is closed and opened again.
ChooseFromMenu() {
  local id=$1 x=$2 y=$3 number=$4 count=$5 opens=$6 list height
  for _ in $(seq $ClickTries); do
    ClickUntil "$id" "$x" "$y" MenuIsOpen
    list=$(OpenMenu) || continue
    height=$(xdotool getwindowgeometry --shell "$list" | sed -n 's/^HEIGHT=//p')
    Click "$list" 20 $(((2 * number - 1) * height / (2 * count)))
    for _ in $(seq $ClickWaitTenths); do
      IsShown "$opens" && return 0
      CheckProgram
      sleep 0.1
    done
    OpenMenu >/dev/null && xdotool key Escape
  done
  Fail "entry $number of the menu at $x, $y of window $id did not open '$opens'"
}

# The picture of a notice box with TEXT, as the program's code shows it.
NoticePicture() {
  local text=$1 file=$2 pid id
  "$noticeBox" "$NoticeCaption" "$text" >>"$work/notice_box.log" 2>&1 &
  pid=$!
  id=$(WaitWindow "$NoticeCaption")
  FocusOn "$id"
  xdotool mousemove 0 0
  StillPicture "$id" "$file"
  xdotool key Return
  WaitGone "$id" "reference box"
  wait "$pid" || Fail "the reference box for '$text' ended with $?"
}

# A notice box is up that reads as the reference picture; KEYS (Return unless
# given), typed at once, close it.
CloseNotice() {
  local reference=$1 what=$2 key=${3:-Return} id deadline seen=$work/seen.png
  id=$(WaitWindow "$NoticeCaption")
  ExpectCentred "$id" "$what box"
  FocusOn "$id"
  # The pointer away, so that no button is drawn lit under it.
  xdotool mousemove 0 0
  deadline=$(Deadline)
  until import -window "$id" "$seen" && SamePicture "$seen" "$reference"; do
    if (($(Now) >= deadline)); then
      cp "$seen" "$output/seen-box.png"
      cp "$reference" "$output/expected-box.png"
      Fail "the box does not read '$what' (seen-box.png against expected-box.png)"
    fi
    sleep 0.2
  done
  # shellcheck disable=SC2086 # each word a key
  xdotool key $key
  WaitGone "$id" "$what"
}

# The number shown by the Checksum window's label.
readonly ChecksumLabelCrop=121x23+112+90

# ---- the X server ----
if ! command -v Xvfb >/dev/null; then
  echo "desktop run skipped: Xvfb is not installed (tools/setup installs it)"
  exit $SkipCode
fi
for tool in xdotool xwininfo xprop xauth import compare mcookie cmp $windowManager; do
  command -v "$tool" >/dev/null || Fail "$tool is missing (tools/setup installs it)"
done
if ! StartXServer "$work"; then
  echo "desktop run skipped: Xvfb could not start here:"
  tail -20 "$work/xvfb.log"
  exit $SkipCode
fi
if [[ -n $windowManager ]]; then
  StartWindowManager "$work" "$windowManager"
fi
# Qt on the X server, and nothing written into the user's own home.
export QT_QPA_PLATFORM=xcb HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
  XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share \
  XDG_STATE_HOME=$work/home/.local/state XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY SESSION_MANAGER QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
# In a sanitizer build: what the system's libraries keep is not the program's.
export LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# ---- the program, installed as a user would ----
prefix=$work/prefix
InstallApart "$build" "$prefix" "$work/install.log" ||
  Fail "cmake --install $build failed: $(tail -5 "$work/install.log")"
program=$prefix/bin/partitor
cli=$prefix/bin/partitor-cli
[[ -x $program && -x $cli ]] || Fail "the install holds no partitor or partitor-cli"

head -c "$SourceBytes" /dev/urandom >"$data/source.bin"
source=$data/source.bin

Step "reference boxes"
NoticePicture "Splitting Completed" "$work/splitting.png"
# A join's notice names the file written on its second line.
NoticePicture "Joining Completed"$'\r'"$data/source.xxx" "$work/joining.png"
NoticePicture "Joining Completed"$'\r'"$work/given/a.xxx" "$work/joining-given.png"
NoticePicture "files are equal" "$work/equal.png"
NoticePicture "Checksum ready" "$work/checksum.png"

Step "start-up"
# In the home, as a menu starts it; the program finds its help text itself.
(cd "$HOME" && exec "$program") >"$work/partitor.log" 2>&1 &
appPid=$!
main=$(WaitWindow "Partitor: Main")
read -r width height < <(xdotool getwindowgeometry --shell "$main" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd' ')
[[ "$width x $height" == "528 x 358" ]] || Fail "the main window is $width x $height, not 528 x 358"
banner=$(WaitWindow "$NoticeCaption")
for tool in Split Join "File Compare" Checksum "Partitor Help"; do
  ExpectNoWindow "$tool"
done
ExpectCentred "$main" "Partitor: Main"
ExpectCentred "$banner" banner
FocusOn "$banner"
# By keys: Enter closes the banner, and a second Enter typed at once after it
# is not lost on the way back to the main window: it presses the focused
# Split button. In the Split window the size is selected, so 1400 typed
# replaces it (else it would read 14001400); Tab to Start, Enter; Escape
# closes the notice; Tab to Close, Enter.
Step "split"
xdotool key Return Return
WaitGone "$banner" "banner"
split=$(WaitWindow Split)
ExpectActive "$split" Split
ExpectCentred "$split" Split
ClickUntil "$split" 304 179 IsShown Open # FileToSplitLabel
ChooseInDialog "$source"
ExpectActive "$split" Split
xdotool type 1400
xdotool key Tab Return
CloseNotice "$work/splitting.png" "Splitting Completed" Escape
ExpectActive "$split" Split
for piece in 001 002 003; do
  [[ -f $data/source.$piece ]] || Fail "no piece source.$piece"
done
[[ ! -e $data/source.004 ]] || Fail "a fourth piece"
for piece in 001 002; do
  [[ $(stat -c %s "$data/source.$piece") -eq $PieceBytes ]] || Fail "source.$piece is not $PieceBytes bytes"
done
cat "$data"/source.00[123] | cmp - "$source" || Fail "the pieces together are not the source"
if [[ -n $windowManager ]]; then
  Step "minimised split"
  xdotool windowminimize "$split"
  WaitGone "$split" "minimised Split"
  ClickUntil "$main" 132 168 IsVisible "$split" # SplitButton
  ExpectActive "$split" Split
fi
xdotool key Tab Return # CloseButton
WaitGone "$split" Split
# The keyboard is back with the main window, a window manager or not.
ExpectActive "$main" "Partitor: Main"

Step "join"
ClickUntil "$main" 396 168 IsShown Join # JoinButton
join=$(WaitWindow Join)
ExpectCentred "$join" Join
ClickUntil "$join" 348 135 IsShown Open # FileToJoinEdit
ChooseInDialog "$data/source.001"
ClickUntil "$join" 172 240 IsShown "$NoticeCaption" # StartButton
CloseNotice "$work/joining.png" "Joining Completed"
cmp "$data/source.xxx" "$source" || Fail "the rebuilt source.xxx is not the source"
ExpectActive "$join" Join
xdotool key alt+c # CloseButton
WaitGone "$join" Join
ExpectActive "$main" "Partitor: Main"

Step "compare"
ClickUntil "$main" 132 240 IsShown "File Compare" # CompareButton
compare=$(WaitWindow "File Compare")
ExpectCentred "$compare" "File Compare"
# The menu bar lies above the client area.
windowHeight=$(xdotool getwindowgeometry --shell "$compare" | sed -n 's/^HEIGHT=//p')
menu=$((windowHeight - 225))
((menu > 0)) || Fail "the Compare window has no menu bar"
ClickUntil "$compare" 300 $((47 + menu)) IsShown Open # EditFile1
ChooseInDialog "$source"
ChooseFromMenu "$compare" 20 $((menu / 2)) 2 3 Open # MenuFile, "Open File &2"
head -c 100 /dev/urandom >"$work/other.bin"
ChooseInDialog "$work/other.bin"
# Tab to File 2: what is typed there changes nothing, and Ctrl+O chooses for
# it, not for File 1 (which would compare source.xxx with other.bin).
ExpectActive "$compare" "File Compare"
xdotool key Tab
xdotool type "typed.bin"
xdotool key BackSpace Delete ctrl+o
ChooseInDialog "$data/source.xxx"
# The run starts at the timer's tick, a second after the click.
ClickUntil "$compare" 176 $((164 + menu)) IsShown "$NoticeCaption" # StartButton
CloseNotice "$work/equal.png" "files are equal"
ClickUntil "$compare" 425 $((164 + menu)) IsHidden "$compare" # CloseButton

Step "checksum"
ClickUntil "$main" 396 240 IsShown Checksum # ChecksumButton
checksum=$(WaitWindow Checksum)
ExpectCentred "$checksum" Checksum
# The first file by a click on the file name, the second by Ctrl+O.
for file in source.bin source.xxx; do
  if [[ $file == source.bin ]]; then
    ClickUntil "$checksum" 320 53 IsShown Open # FileNameLabel
  else
    ExpectActive "$checksum" Checksum
    xdotool key ctrl+o
  fi
  ChooseInDialog "$data/$file"
  StillPicture "$checksum" "$work/unknown.png" "$ChecksumLabelCrop"
  ClickUntil "$checksum" 204 156 IsShown "$NoticeCaption" # StartButton
  CloseNotice "$work/checksum.png" "Checksum ready"
  StillPicture "$checksum" "$work/sum-$file.png" "$ChecksumLabelCrop"
  SamePicture "$work/sum-$file.png" "$work/unknown.png" && Fail "the checksum label of $file still reads unknown"
done
SamePicture "$work/sum-source.bin.png" "$work/sum-source.xxx.png" ||
  Fail "the Checksum window shows different numbers for source.bin and source.xxx"
sums=$("$cli" checksum "$source" "$data/source.xxx" | awk '{print $1}' | sort -u | wc -l)
[[ $sums -eq 1 ]] || Fail "partitor-cli gives source.bin and source.xxx different checksums"
ExpectActive "$checksum" Checksum
xdotool key alt+c # CloseButton
WaitGone "$checksum" Checksum
ExpectActive "$main" "Partitor: Main"

Step "help"
ClickUntil "$main" 396 312 IsShown "Partitor Help" # AboutButton
help=$(WaitWindow "Partitor Help")
ExpectCentred "$help" "Partitor Help"
[[ -f $prefix/share/partitor/help.txt ]] || Fail "help.txt was not installed beside the program"

# Exit, or the window manager's close command on the main window, with the
# Help window still open ends the program all the same.
Step "exit"
if [[ -n $windowManager ]]; then
  xprop -id "$main" WM_PROTOCOLS | grep -q WM_DELETE_WINDOW ||
    Fail "the main window takes no WM_DELETE_WINDOW"
  ClickUntil "$main" 20 20 IsActive "$main" # Label1, clear of the Help window
  xdotool key alt+F4
  WaitUntil "Alt+F4 on the main window did not end the program" HasEnded "$appPid"
else
  ClickUntil "$main" 132 312 HasEnded "$appPid" # ExitButton
fi
status=0
wait "$appPid" || status=$?
appPid=
[[ $status -eq 0 ]] || Fail "the program ended with exit code $status"
[[ $(ls "$data" | sort | paste -sd' ') == "source.001 source.002 source.003 source.bin source.xxx" ]] ||
  Fail "other files in the data directory: $(ls "$data")"
[[ -z $(find "$work/home" -mindepth 1 -print -quit) ]] ||
  Fail "the program wrote into its home: $(find "$work/home" -mindepth 1)"

# Starts the program with FILES, sees the banner come first with no tool
# window, closes it and leaves in shown the id of the window TITLE, which
# comes up active.
StartWith() {
  local title=$1
  shift
  (cd "$HOME" && exec "$program" "$@") >>"$work/partitor.log" 2>&1 &
  appPid=$!
  main=$(WaitWindow "Partitor: Main")
  banner=$(WaitWindow "$NoticeCaption")
  for tool in Split Join "File Compare" Checksum "Partitor Help"; do
    ExpectNoWindow "$tool"
  done
  FocusOn "$banner"
  xdotool key Return
  WaitGone "$banner" "banner"
  shown=$(WaitWindow "$title")
  ExpectActive "$shown" "$title"
}

EndProgram() {
  kill "$appPid"
  wait "$appPid" || true
  appPid=
}

given=$work/given
mkdir "$given"
cp "$source" "$given/a.bin"

Step "a file given"
StartWith Split "$given/a.bin"
xdotool key Tab Return # from the size edit to Start
# Typed at once: Escape closes the notice, Tab and Enter close Split from its
# Start button, and Tab and Enter on the main window's focused Split button
# open Join. None is lost on the way from one window to the next.
CloseNotice "$work/splitting.png" "Splitting Completed" "Escape Tab Return Tab Return"
cat "$given"/a.00[123] | cmp - "$source" || Fail "the pieces of the given file are not the file"
join=$(WaitWindow Join)
ExpectActive "$join" Join
ExpectNoWindow Split
EndProgram

Step "a first piece given"
StartWith Join "$given/a.001"
ClickUntil "$shown" 172 240 IsShown "$NoticeCaption" # StartButton
CloseNotice "$work/joining-given.png" "Joining Completed"
cmp "$given/a.xxx" "$source" || Fail "the given first piece's join is not the file"
EndProgram

Step "two files given"
StartWith "File Compare" "$given/a.bin" "$given/a.xxx"
ClickUntil "$shown" 176 $((164 + menu)) IsShown "$NoticeCaption" # StartButton
CloseNotice "$work/equal.png" "files are equal"
EndProgram
echo "desktop run${windowManager:+ under $windowManager}: split, join, compare, checksum, the end and files given went through"
