#!/usr/bin/env bash
# The packages tools/package made: the package's name, fields and files, its
# desktop entry and AppStream metadata as the desktop's own validators see
# them, its debug symbols in their own package, and lintian, pedantic and
# informational tags included, with nothing to say of either.
#
# Usage: package_check.sh DIST_DIR VERSION SOURCE_DIR
set -euo pipefail

dist=$1
version=$2
source=$3
Fail() {
  echo "package check failed: $*" >&2
  exit 1
}
for tool in dpkg-deb desktop-file-validate appstreamcli lintian readelf; do
  command -v "$tool" >/dev/null || Fail "$tool is missing (tools/setup installs it)"
done

arch=$(dpkg --print-architecture)
package=$dist/partitor_${version}_$arch.deb
symbols=$dist/partitor-dbgsym_${version}_$arch.deb
changes=$dist/partitor_${version}_$arch.changes
for file in "$package" "$symbols" "$changes"; do
  [[ -f $file ]] || Fail "no $file"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- the control fields ----
Field() { dpkg-deb -f "$package" "$1"; }
[[ $(Field Package) == partitor && $(Field Version) == "$version" ]] ||
  Fail "the package is $(Field Package) $(Field Version), not partitor $version"
[[ $(Field Depends) == *libqt6widgets6* ]] || Fail "Depends names no Qt: $(Field Depends)"
[[ $(Field Recommends) == *fonts-liberation* ]] || Fail "Recommends names no Liberation fonts"

# ---- the files ----
dpkg-deb --fsys-tarfile "$package" | tar -t | sed 's/^\.//' >"$work/listing"
outside=$(grep -v -e '^/$' -e '^/usr/' "$work/listing" || true)
[[ -z $outside ]] || Fail "files outside /usr: $outside"
expected=(
  /usr/bin/partitor /usr/bin/partitor-cli /usr/share/partitor/help.txt
  /usr/share/man/man1/partitor.1.gz /usr/share/man/man1/partitor-cli.1.gz
  /usr/share/applications/partitor.desktop /usr/share/metainfo/net.example.partitor.metainfo.xml
  /usr/share/doc/partitor/copyright /usr/share/doc/partitor/changelog.gz
  /usr/share/icons/hicolor/scalable/apps/partitor.svg
  "$(pkg-config --variable=completionsdir bash-completion)/partitor-cli"
  /usr/share/mime/packages/partitor.xml
)
for size in 16 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/partitor.png")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" "$work/listing" || Fail "the package holds no $file"
done

# ---- the desktop entry and the metadata, as installed ----
root=$work/root
dpkg-deb -x "$package" "$root"
entry=$root/usr/share/applications/partitor.desktop
desktop-file-validate "$entry" || Fail "the desktop entry does not validate"
for line in "Exec=/usr/bin/partitor %F" TryExec=/usr/bin/partitor Icon=partitor \
  StartupNotify=true StartupWMClass=Partitor \
  "MimeType=application/octet-stream;application/x-partitor-first-piece;"; do
  grep -qxF "$line" "$entry" || Fail "the desktop entry has no line $line"
done
! grep -q '^Path=' "$entry" || Fail "the desktop entry sets a working directory"
grep -q '^Keywords=' "$entry" || Fail "the desktop entry has no Keywords"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml || Fail "the metainfo does not validate"
# Also finds the entry the metainfo launches and the icon it names.
appstreamcli validate-tree --no-net "$root" || Fail "the installed tree does not validate"
# Each screenshot is one of the repository's own pictures.
for shot in $(grep -o '<image>[^<]*</image>' "$root"/usr/share/metainfo/*.xml | sed 's/<[^>]*>//g'); do
  [[ -f $source/docs/screenshots/$(basename "$shot") ]] || Fail "no docs/screenshots/ picture for $shot"
done

# The programs find their libraries in the system's paths only: a search
# path of their own could load a library from beside them, or from the
# current directory.
for program in "$root"/usr/bin/*; do
  if readelf -d "$program" | grep -qE 'RPATH|RUNPATH'; then
    Fail "$(basename "$program") carries a library search path of its own"
  fi
done

# ---- the debug symbols ----
[[ $(dpkg-deb -f "$symbols" Package) == partitor-dbgsym ]] || Fail "$symbols is not partitor-dbgsym"
[[ $(dpkg-deb -f "$symbols" Depends) == "partitor (= $version)" ]] ||
  Fail "partitor-dbgsym depends on $(dpkg-deb -f "$symbols" Depends)"
# One set of symbols for each program, under the program's build id.
dpkg-deb -c "$symbols" >"$work/symbols"
for program in partitor partitor-cli; do
  id=$(readelf -n "$root/usr/bin/$program" | sed -n 's/.*Build ID: //p')
  grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$" "$work/symbols" ||
    Fail "partitor-dbgsym holds no symbols for $program (build id $id)"
done
[[ $(readelf -S "$root/usr/bin/partitor") != *.debug_info* ]] || Fail "partitor is not stripped"

# ---- lintian, of both packages and the upload ----
lintian --pedantic --display-info "$changes" >"$work/lintian.log" 2>&1 || Fail "lintian: $(cat "$work/lintian.log")"
tags=$(grep -v 'running with root privileges' "$work/lintian.log" || true)
[[ -z $tags ]] || Fail "lintian: $tags"
echo "package check: $package and its symbols are complete, valid and lintian-clean"
