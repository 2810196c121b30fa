#!/usr/bin/env bash
# The packages tools/package made: partitor-cli, with no Qt, and partitor,
# the windows, that depends on it at the same version; their fields and
# files, the desktop entry and AppStream metadata as the desktop's own
# validators see them, the debug symbols of each in their own package, and
# lintian of the source and all four, pedantic and informational tags
# included, with nothing to say of any.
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
cliPackage=$dist/partitor-cli_${version}_$arch.deb
changes=$dist/partitor_${version}_$arch.changes
for file in "$package" "$cliPackage" "$dist/partitor_$version.dsc" "$changes" \
  "$dist"/{partitor,partitor-cli}-dbgsym_"${version}_$arch.deb"; do
  [[ -f $file ]] || Fail "no $file"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- the control fields ----
Field() { dpkg-deb -f "$package" "$1"; }
CliField() { dpkg-deb -f "$cliPackage" "$1"; }
[[ $(Field Package) == partitor && $(Field Version) == "$version" ]] ||
  Fail "the package is $(Field Package) $(Field Version), not partitor $version"
[[ $(CliField Package) == partitor-cli && $(CliField Version) == "$version" ]] ||
  Fail "the command line's package is $(CliField Package) $(CliField Version), not partitor-cli $version"
[[ $(Field Depends) == *libqt6widgets6* ]] || Fail "Depends names no Qt: $(Field Depends)"
[[ $(Field Depends) == *"partitor-cli (= $version)"* ]] ||
  Fail "partitor does not depend on partitor-cli $version: $(Field Depends)"
[[ $(CliField Depends) != *qt* ]] || Fail "partitor-cli depends on Qt: $(CliField Depends)"
# Opened only when a run hashes, libcrypto is in no link for the shlibs to see.
[[ $(CliField Depends) == *"libssl3 (>= 3.0.0)"* ]] ||
  Fail "partitor-cli does not depend on the crypto library: $(CliField Depends)"
[[ $(Field Recommends) == *fonts-liberation* ]] || Fail "Recommends names no Liberation fonts"

# ---- the files ----
# deb | the files it must hold, | the files it must not
completion="$(pkg-config --variable=completionsdir bash-completion)/partitor-cli"
cliFiles=(/usr/bin/partitor-cli /usr/share/man/man1/partitor-cli.1.gz "$completion"
  /usr/share/doc/partitor-cli/copyright /usr/share/doc/partitor-cli/changelog.gz
  /usr/share/doc/partitor-cli/README.md.gz)
windowFiles=(
  /usr/bin/partitor /usr/share/partitor/help.txt /usr/share/man/man1/partitor.1.gz
  /usr/share/applications/partitor.desktop /usr/share/metainfo/net.example.partitor.metainfo.xml
  /usr/share/doc/partitor/copyright /usr/share/doc/partitor/changelog.gz
  /usr/share/doc/partitor/README.md.gz
  /usr/share/icons/hicolor/scalable/apps/partitor.svg /usr/share/mime/packages/partitor.xml
)
for size in 16 24 32 48 64 128 256; do
  windowFiles+=("/usr/share/icons/hicolor/${size}x${size}/apps/partitor.png")
done
Holds() {
  local deb=$1 listing=$work/$(basename "$1").listing
  shift
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's/^\.//' >"$listing"
  outside=$(grep -v -e '^/$' -e '^/usr/' "$listing" || true)
  [[ -z $outside ]] || Fail "$(basename "$deb") has files outside /usr: $outside"
  for file in "$@"; do
    grep -qxF "$file" "$listing" || Fail "$(basename "$deb") holds no $file"
  done
}
HoldsNone() {
  local listing=$work/$(basename "$1").listing
  shift
  for file in "$@"; do
    ! grep -qxF "$file" "$listing" || Fail "$(basename "$listing" .listing) holds $file too"
  done
}
Holds "$cliPackage" "${cliFiles[@]}"
Holds "$package" "${windowFiles[@]}"
HoldsNone "$cliPackage" "${windowFiles[@]}"
HoldsNone "$package" /usr/bin/partitor-cli /usr/share/man/man1/partitor-cli.1.gz "$completion"

# ---- the desktop entry and the metadata, as installed ----
root=$work/root
dpkg-deb -x "$package" "$root"
dpkg-deb -x "$cliPackage" "$root"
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
# One set of symbols for each program, under its build id, in its package's
# own symbols package.
for program in partitor partitor-cli; do
  symbols=$dist/$program-dbgsym_${version}_$arch.deb
  [[ $(dpkg-deb -f "$symbols" Package) == "$program-dbgsym" ]] || Fail "$symbols is not $program-dbgsym"
  [[ $(dpkg-deb -f "$symbols" Depends) == "$program (= $version)" ]] ||
    Fail "$program-dbgsym depends on $(dpkg-deb -f "$symbols" Depends)"
  id=$(readelf -n "$root/usr/bin/$program" | sed -n 's/.*Build ID: //p')
  dpkg-deb -c "$symbols" >"$work/symbols"
  grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$" "$work/symbols" ||
    Fail "$program-dbgsym holds no symbols for $program (build id $id)"
  [[ $(readelf -S "$root/usr/bin/$program") != *.debug_info* ]] || Fail "$program is not stripped"
done

# ---- lintian, of the source, the four packages and the upload ----
lintian --pedantic --display-info "$changes" >"$work/lintian.log" 2>&1 || Fail "lintian: $(cat "$work/lintian.log")"
# A "misspelling" in a program that no text of the source holds is a few
# bytes of machine code that read as a word; any word the source spells
# is told.
InSource() {
  grep -rqw --include='*.cpp' --include='*.h' --include='*.txt' --include='*.1' -- "$1" \
    "$source"/{vocabulary,fileio,publish,recovery,series,split,join,compare,checksum,app,cli}
}
tags=
while IFS= read -r line; do
  if [[ $line == *'running with root privileges'* ]]; then
    continue
  fi
  if [[ $line =~ spelling-error-in-binary\ ([^ ]+)\  ]] && ! InSource "${BASH_REMATCH[1]}"; then
    continue
  fi
  tags+=$line$'\n'
done <"$work/lintian.log"
[[ -z $tags ]] || Fail "lintian: $tags"
grep -q "partitor_$version.dsc" "$changes" || Fail "$changes lists no source package for lintian"
echo "package check: partitor-cli, partitor, their symbols and the source are complete, valid and lintian-clean"
