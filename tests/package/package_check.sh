#!/usr/bin/env bash
# The package tools/package made: its name, fields and files, its desktop
# entry and AppStream metadata as the desktop's own validators see them, and
# lintian without errors or warnings.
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

package=$dist/partitor_${version}_$(dpkg --print-architecture).deb
[[ -f $package ]] || Fail "no $package"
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
for line in Exec=/usr/bin/partitor TryExec=/usr/bin/partitor Path=/usr/share/partitor Icon=partitor \
  StartupNotify=true StartupWMClass=Partitor; do
  grep -qxF "$line" "$entry" || Fail "the desktop entry has no line $line"
done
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

# ---- lintian ----
status=0
lintian --fail-on error,warning "$package" >"$work/lintian.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || Fail "lintian: $(grep -v 'running with root privileges' "$work/lintian.log")"
echo "package check: $package is complete, valid and lintian-clean"
