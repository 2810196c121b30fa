#!/usr/bin/env bash
# As root: installs partitor-cli alone with dpkg and sees that it brings and
# loads no Qt library, runs partitor-cli --version from /usr/bin; installs
# partitor beside it and starts the program as a menu does from its desktop entry (in the
# user's home, with no file) on a real X server and sees its main window, its
# icon, its help text, and its file dialog opening in the home; then removes
# both packages and checks that nothing of them is left.
#
# Usage: package_install.sh CLI_PACKAGE PACKAGE OUTPUT_DIR
# OUTPUT_DIR receives the pictures and logs when the run fails. Exits 77 where
# it cannot run: not root, a tool missing, no X server, or partitor's files
# already on this machine (which it leaves alone).
set -euo pipefail

readonly SkipCode=77
readonly WaitSeconds=30

cliPackage=$(realpath "$1")
package=$(realpath "$2")
output=$3
Skip() {
  echo "package install skipped: $*"
  exit $SkipCode
}
[[ $(id -u) -eq 0 ]] || Skip "dpkg -i needs root"
for tool in dpkg dpkg-deb Xvfb xauth mcookie xdotool xprop xwininfo import compare desktop-file-validate; do
  command -v "$tool" >/dev/null || Skip "$tool is missing (tools/setup installs it)"
done
source "$(dirname "$(realpath "$0")")/../desktop/x_session.sh"

cliName=$(dpkg-deb -f "$cliPackage" Package)
name=$(dpkg-deb -f "$package" Package)
version=$(dpkg-deb -f "$package" Version)
IsGone() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)
  [[ -z $status || $status == *not-installed ]]
}
for each in "$cliName" "$name"; do
  IsGone "$each" || Skip "the package $each is on this machine ($(dpkg-query -W -f='${Status}' "$each"))"
done
# Every path of the packages, without the leading dot; directories end in /.
mapfile -t paths < <(for deb in "$cliPackage" "$package"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's/^\.//' | grep -v '^/$'
done | sort -u)
files=() newDirs=()
for path in "${paths[@]}"; do
  if [[ $path == */ ]]; then
    [[ -e $path ]] || newDirs+=("$path")
  else
    [[ ! -e $path && ! -L $path ]] || Skip "$path exists already, and dpkg would take it over"
    files+=("$path")
  fi
done

rm -rf "$output"
mkdir -p "$output"
output=$(realpath "$output")
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-package.XXXXXX")
mkdir -p "$work/home" "$work/runtime" "$work/empty" "$work/bin"
chmod 700 "$work/runtime"
installed=false
appPid=

# dpkg waits for no one: another apt or dpkg run holds its lock for a while.
Dpkg() {
  local deadline try=$work/dpkg-try.log
  deadline=$(Deadline)
  until dpkg "$@" >"$try" 2>&1; do
    cat "$try" >>"$work/dpkg.log"
    grep -q 'lock' "$try" && (($(Now) < deadline)) || return 1
    sleep 1
  done
  cat "$try" >>"$work/dpkg.log"
}

# Whatever became of the run, the machine is left without the package.
Cleanup() {
  if [[ -n $appPid ]]; then kill "$appPid" 2>/dev/null || true; fi
  StopXServer
  wait 2>/dev/null || true
  if $installed && ! { IsGone "$name" && IsGone "$cliName"; }; then
    Dpkg --purge "$name" "$cliName" || echo "could not purge $name, $cliName: $(tail -5 "$work/dpkg.log")" >&2
  fi
  rm -rf "$work"
}
trap Cleanup EXIT

Fail() {
  echo "package install failed: $*" >&2
  if [[ -n ${DISPLAY:-} ]]; then import -window root "$output/failure.png" 2>/dev/null || true; fi
  cp "$work"/*.log "$work"/*.png "$output/" 2>/dev/null || true
  echo "the screen and the logs: $output" >&2
  exit 1
}
trap 'Fail "stopped: the run took too long"' TERM INT

# ---- install ----
installed=true
# The command line for machines without a display: no Qt in what it needs
# or loads.
[[ $(dpkg-deb -f "$cliPackage" Depends) != *qt* ]] ||
  Fail "$cliName depends on Qt: $(dpkg-deb -f "$cliPackage" Depends)"
Dpkg --install "$cliPackage" || Fail "dpkg --install $cliName failed: $(tail -5 "$work/dpkg.log")"
[[ $(command -v partitor-cli) == /usr/bin/partitor-cli ]] || Fail "partitor-cli is not /usr/bin's"
! ldd /usr/bin/partitor-cli | grep -i qt || Fail "partitor-cli loads Qt"
/usr/bin/partitor-cli --version | grep -qF "$version" ||
  Fail "partitor-cli --version does not say $version: $(/usr/bin/partitor-cli --version)"
Dpkg --install "$package" || Fail "dpkg --install $name failed: $(tail -5 "$work/dpkg.log")"
for each in "$cliName" "$name"; do
  [[ $(dpkg-query -W -f='${Status}' "$each") == "install ok installed" ]] || Fail "$each is not installed"
done
for file in "${files[@]}"; do
  [[ -e $file ]] || Fail "$file was not installed"
done

# ---- the program as its desktop entry starts it ----
entry=/usr/share/applications/partitor.desktop
desktop-file-validate "$entry" || Fail "$entry does not validate"
Field() { sed -n "s/^$1=//p" "$entry"; }
windowClass=$(Field StartupWMClass)
# Started with no file, the Exec line loses its field code.
read -ra command <<<"$(Field Exec | sed 's/ %F$//')"
[[ ${#command[@]} -eq 1 && -x ${command[0]} ]] || Fail "Exec of $entry names no program: $(Field Exec)"
[[ -z $(Field Path) ]] || Fail "$entry sets a working directory"

StartXServer "$work" || Skip "Xvfb could not start here: $(tail -5 "$work/xvfb.log")"
export QT_QPA_PLATFORM=xcb HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY SESSION_MANAGER QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

HasEnded() { ! kill -0 "$appPid" 2>/dev/null; }

# Prints the id of the one visible window titled exactly NAME, once it is there.
WaitWindow() {
  local name=$1 deadline ids
  deadline=$(Deadline)
  until ids=$(VisibleWindows "$name") && [[ -n $ids ]]; do
    HasEnded && Fail "the program ended before its window '$name' came up"
    (($(Now) < deadline)) || Fail "no window '$name' came up"
    sleep 0.1
  done
  [[ $(wc -l <<<"$ids") -eq 1 ]] || Fail "more than one window '$name'"
  echo "$ids"
}

# Clicks a place of the window until CONDITION holds: under a bare X server
# Qt now and then drops the first click after a box closed.
ClickUntil() {
  local id=$1 x=$2 y=$3 deadline
  shift 3
  deadline=$(Deadline)
  until "$@"; do
    (($(Now) < deadline)) || Fail "a click at $x, $y of window $id did nothing ($*)"
    xdotool mousemove --window "$id" "$x" "$y" click 1
    sleep 1
  done
}

# In the Split window, a bare name typed into the file dialog is taken from
# the directory the dialog opens in: the pieces of $HOME/in-home.bin show
# that it opens in the home.
SplitInHome() {
  local main=$1 split box
  head -c 5000 /dev/urandom >"$HOME/in-home.bin"
  ClickUntil "$main" 132 168 IsShown Split # SplitButton
  split=$(WaitWindow Split)
  ClickUntil "$split" 304 179 IsShown Open # FileToSplitLabel
  ChooseInDialog in-home.bin
  FocusOn "$split"
  xdotool key Tab Return # from the size edit to Start
  box=$(WaitWindow partitor)
  [[ -f $HOME/in-home.001 ]] || Fail "the dialog did not open in the home: no $HOME/in-home.001"
  cmp "$HOME/in-home.001" "$HOME/in-home.bin" || Fail "in-home.001 is not in-home.bin"
  FocusOn "$box"
  xdotool key Return
  FocusOn "$split"
  xdotool key Tab Return # from Start to Close
  WaitGone "$split" Split
}

# Starts PROGRAM from DIR, closes its banner, splits a file chosen by a bare
# name when DIR is the home, keeps a picture of its Help window in PICTURE
# and ends it with Exit. Leaves the main window's WM_CLASS and icon in
# mainClass and mainIcon.
RunFrom() {
  local program=$1 dir=$2 picture=$3 main banner help exitCode=0
  (cd "$dir" && exec "$program") >>"$work/partitor.log" 2>&1 &
  appPid=$!
  main=$(WaitWindow "Partitor: Main")
  [[ $(realpath "/proc/$appPid/cwd") == $(realpath "$dir") ]] || Fail "the program does not run in $dir"
  mainClass=$(xprop -id "$main" WM_CLASS)
  mainIcon=$(xprop -id "$main" _NET_WM_ICON)
  banner=$(WaitWindow partitor)
  FocusOn "$banner"
  xdotool key Return
  WaitGone "$banner" banner
  if [[ $dir == "$HOME" ]]; then SplitInHome "$main"; fi
  ClickUntil "$main" 396 312 IsShown "Partitor Help" # AboutButton
  help=$(WaitWindow "Partitor Help")
  xdotool mousemove 0 0
  StillPicture "$help" "$picture"
  ClickUntil "$main" 132 312 HasEnded # ExitButton
  wait "$appPid" || exitCode=$?
  appPid=
  [[ $exitCode -eq 0 ]] || Fail "the program ended with exit code $exitCode"
}

RunFrom "${command[0]}" "$HOME" "$work/help-installed.png"
[[ $mainClass == *"\"$windowClass\""* ]] || Fail "the window class is $mainClass, the entry says $windowClass"
[[ $mainIcon == *"Icon (16 x 16)"* ]] || Fail "the main window shows no icon: ${mainIcon:0:200}"
# A copy of the program outside the install, where no help.txt lies, shows
# the text for a missing one.
cp "${command[0]}" "$work/bin/partitor"
RunFrom "$work/bin/partitor" "$work/empty" "$work/help-missing.png"
compare -metric AE "$work/help-installed.png" "$work/help-missing.png" null: >/dev/null 2>&1 &&
  Fail "the Help window of the installed program shows no help text (help-installed.png)"

# ---- remove ----
Dpkg --remove "$name" "$cliName" || Fail "dpkg --remove failed: $(tail -5 "$work/dpkg.log")"
for each in "$cliName" "$name"; do
  IsGone "$each" || Fail "dpkg still knows $each: $(dpkg-query -W -f='${Status}' "$each")"
done
for path in "${files[@]}" "${newDirs[@]}"; do
  [[ ! -e $path ]] || Fail "$path is left after the removal"
done
echo "package install: $cliName and $name $version installed, started from its desktop entry and removed"
