#!/usr/bin/env bash
# cmake --install writes the desktop entry for the prefix given at install
# time: Exec, TryExec and Path name the installed program and help text,
# quoted and escaped as desktop entries want, and the entry validates.
#
# Usage: desktop_entry_test.sh BUILD_DIR
set -euo pipefail

build=$1
Fail() {
  echo "desktop entry test failed: $*" >&2
  exit 1
}
command -v desktop-file-validate >/dev/null || Fail "desktop-file-validate is missing (tools/setup installs it)"
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-entry.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name | prefix | DESTDIR | the Exec value the entry must hold
# A quoted argument escapes $ with a backslash, and the entry's string
# escapes then double every backslash.
rows=(
  "plain|$work/plain||$work/plain/bin/partitor"
  "blank and dollar|$work/my apps/a\$b||\"$work/my apps/a\\\\\$b/bin/partitor\""
  "staged for a package|/usr|$work/stage|/usr/bin/partitor"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name prefix destdir exec <<<"$row"
  DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    Fail "$name: cmake --install failed: $(tail -5 "$work/install.log")"
  entry=$destdir$prefix/share/applications/partitor.desktop
  [[ -f $entry ]] || Fail "$name: no $entry"
  desktop-file-validate "$entry" || Fail "$name: the entry does not validate"
  for line in "Exec=$exec" "TryExec=$prefix/bin/partitor" "Path=$prefix/share/partitor"; do
    grep -qxF -- "$line" "$entry" || Fail "$name: no line '$line' in $(cat "$entry")"
  done
  [[ -x $destdir$prefix/bin/partitor && -f $destdir$prefix/share/partitor/help.txt ]] ||
    Fail "$name: the entry names no installed program or help text"
done
echo "desktop entry test: the entry follows the prefix in ${#rows[@]} installs"
