#!/usr/bin/env bash
# cmake --install writes the desktop entry for the prefix given at install
# time: Exec and TryExec name the installed program, quoted and escaped as
# desktop entries want, Exec takes the files a file manager opens with it,
# there is no Path (the program finds its help text itself), and the entry
# validates. The type of a first piece that the entry names is installed, and
# wins *.001 names in the MIME database built from it and the system's types.
#
# Usage: desktop_entry_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$(realpath "$0")")/../install_apart.sh"

build=$1
readonly PieceType=application/x-partitor-first-piece
Fail() {
  echo "desktop entry test failed: $*" >&2
  exit 1
}
for tool in desktop-file-validate update-mime-database; do
  command -v $tool >/dev/null || Fail "$tool is missing (tools/setup installs it)"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-entry.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name | prefix | DESTDIR | the Exec value the entry must hold
# A quoted argument escapes $ with a backslash, and the entry's string
# escapes then double every backslash.
rows=(
  "plain|$work/plain||$work/plain/bin/partitor %F"
  "blank and dollar|$work/my apps/a\$b||\"$work/my apps/a\\\\\$b/bin/partitor\" %F"
  "staged for a package|/usr|$work/stage|/usr/bin/partitor %F"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name prefix destdir exec <<<"$row"
  DESTDIR=$destdir InstallApart "$build" "$prefix" "$work/install.log" ||
    Fail "$name: cmake --install failed: $(tail -5 "$work/install.log")"
  entry=$destdir$prefix/share/applications/partitor.desktop
  [[ -f $entry ]] || Fail "$name: no $entry"
  desktop-file-validate "$entry" || Fail "$name: the entry does not validate"
  for line in "Exec=$exec" "TryExec=$prefix/bin/partitor" \
    "MimeType=application/octet-stream;$PieceType;"; do
    grep -qxF -- "$line" "$entry" || Fail "$name: no line '$line' in $(cat "$entry")"
  done
  ! grep -q '^Path=' "$entry" || Fail "$name: the entry sets a working directory"
  [[ -x $destdir$prefix/bin/partitor && -f $destdir$prefix/share/partitor/help.txt ]] ||
    Fail "$name: no installed program or help text"
  types=$destdir$prefix/share/mime/packages/partitor.xml
  [[ -f $types ]] || Fail "$name: no $types"
done

# The database as the system's update-mime-database makes it, of the
# system's types and the installed one.
mime=$work/mime
mkdir -p "$mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$types" "$mime/packages/"
update-mime-database "$mime" >"$work/mime.log" 2>&1 ||
  Fail "update-mime-database refuses $types: $(cat "$work/mime.log")"
# Weight 50, the default: the longer glob of a split 7-Zip archive wins.
for glob in "$PieceType:*.001" "application/x-7z-compressed:*.7z.001"; do
  grep -qxF "50:$glob" "$mime/globs2" || Fail "no glob $glob in the database: $(grep 001 "$mime/globs2")"
done
echo "desktop entry test: the entry follows the prefix in ${#rows[@]} installs, and *.001 is a first piece"
