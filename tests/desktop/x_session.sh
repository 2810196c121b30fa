# Sourced: a private X server, a window manager on it, and the ways to wait
# for and look at windows there that the desktop runs share. The sourcing script defines Fail MESSAGE and
# WaitWindow NAME (the one visible window titled NAME, once it is there), sets
# WaitSeconds and calls StopXServer when it ends.

xvfbPid=

Now() { date +%s%N; }
Deadline() { echo $(($(Now) + WaitSeconds * 1000000000)); }

# Starts Xvfb on a free display, with its cookie and log (xvfb.log) in DIR
# and a screen of SIZE (1024x768 unless given); false where it cannot start.
StartXServer() {
  local dir=$1 size=${2:-1024x768} cookie deadline
  export XAUTHORITY=$dir/Xauthority
  touch "$XAUTHORITY"
  cookie=$(mcookie)
  # A display number picked at random far above the usual ones: runs started
  # together that all scan upward from :0 trip over each other's sockets.
  for _ in $(seq 10); do
    export DISPLAY=:$((100 + RANDOM % 900))
    [[ -e /tmp/.X11-unix/X${DISPLAY#:} ]] && continue
    xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
    # Only the socket in /tmp: the abstract one is shared with other mount
    # namespaces (a chroot, a container on the same network), where another
    # server of the same number would answer in its place. No reset when the
    # last client leaves: a client that connects meanwhile is turned away.
    Xvfb "$DISPLAY" -auth "$XAUTHORITY" -nolisten tcp -nolisten local -noreset \
      -screen 0 "${size}x24" >>"$dir/xvfb.log" 2>&1 &
    xvfbPid=$!
    deadline=$(Deadline)
    until xdotool getdisplaygeometry >/dev/null 2>&1; do
      if ! kill -0 "$xvfbPid" 2>/dev/null || (($(Now) >= deadline)); then
        StopXServer
        break
      fi
      sleep 0.1
    done
    [[ -n $xvfbPid ]] && return 0
  done
  return 1
}

StopXServer() {
  [[ -n $xvfbPid ]] || return 0
  kill "$xvfbPid" 2>/dev/null || true
  wait "$xvfbPid" 2>/dev/null || true
  xvfbPid=
}

IsVisible() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
IsHidden() { ! IsVisible "$1"; }

# Polls COMMAND until it holds; fails with MESSAGE when it does not in time.
WaitUntil() {
  local message=$1 deadline
  shift
  deadline=$(Deadline)
  until "$@"; do
    (($(Now) < deadline)) || Fail "$message"
    sleep 0.1
  done
}

# Waits until the window ID, WHAT, is no longer shown.
WaitGone() { WaitUntil "the window '$2' stayed" IsHidden "$1"; }

# Starts the window manager NAME with a home of its own in DIR (what it
# keeps there is not the program's) and its log there, and waits until it
# manages the screen; sets wmPid.
StartWindowManager() {
  local dir=$1 name=$2 deadline
  env HOME="$dir/wm-home" XDG_CONFIG_HOME="$dir/wm-home/.config" \
    XDG_CACHE_HOME="$dir/wm-home/.cache" XDG_DATA_HOME="$dir/wm-home/.local/share" \
    XDG_STATE_HOME="$dir/wm-home/.local/state" \
    "$name" --sm-disable >>"$dir/$name.log" 2>&1 &
  wmPid=$!
  deadline=$(Deadline)
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$wmPid" 2>/dev/null || Fail "$name ended at its start"
    (($(Now) < deadline)) || Fail "$name did not start"
    sleep 0.1
  done
}

# Ids of the visible windows titled exactly NAME.
VisibleWindows() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
IsShown() { [[ -n $(VisibleWindows "$1") ]]; }

# With no window manager nothing hands out the keyboard focus but the program
# itself; give it where the program did not.
FocusOn() {
  local id=$1 deadline
  deadline=$(Deadline)
  until [[ $(xdotool getwindowfocus 2>/dev/null) == "$id" ]]; do
    xdotool windowfocus "$id" 2>/dev/null || true
    (($(Now) < deadline)) || Fail "window $id takes no keyboard focus"
    sleep 0.1
  done
}

SamePicture() { compare -metric AE "$1" "$2" null: >/dev/null 2>&1; }

# A picture of the window (or of the CROP of it) once it stops changing.
StillPicture() {
  local id=$1 file=$2 crop=${3:-} deadline previous=$2.previous.png
  deadline=$(Deadline)
  import -window "$id" ${crop:+-crop "$crop"} "$previous"
  while :; do
    sleep 0.2
    import -window "$id" ${crop:+-crop "$crop"} "$file"
    SamePicture "$file" "$previous" && break
    cp "$file" "$previous"
    (($(Now) < deadline)) || Fail "window $id never stopped changing"
  done
  rm -f "$previous"
}

# Types NAME into the file dialog's name field and confirms it: a full path,
# or a name in the directory the dialog opened in. Enter may first only close
# the name completion's list; then it takes a second one.
ChooseInDialog() {
  local name=$1 id
  id=$(WaitWindow Open)
  FocusOn "$id"
  xdotool type --delay 10 -- "$name"
  for _ in 1 2 3; do
    xdotool key Return
    for _ in $(seq 30); do
      IsVisible "$id" || return 0
      sleep 0.1
    done
  done
  Fail "the dialog did not take '$name'"
}
