#!/usr/bin/env bash
# tools/package run again, in another build directory, gives the same bytes:
# both packages, their debug symbols and the source package.
#
# Usage: package_reproducible.sh DIST_DIR WORK_DIR SOURCE_DIR
# DIST_DIR holds the first build's packages; WORK_DIR receives the second
# build and its packages.
set -euo pipefail

dist=$1
work=$2
source=$3
Fail() {
  echo "package reproducibility failed: $*" >&2
  exit 1
}
rm -rf "$work"
PARTITOR_PACKAGE_BUILD=$work/build "$source/tools/package" "$work/dist" >/dev/null ||
  Fail "the second build failed"
packages=("$dist"/*.deb "$dist"/*.dsc "$dist"/*.tar.*)
arch=$(dpkg --print-architecture)
version=$(dpkg-deb -f "$dist/partitor_"*"_$arch.deb" Version)
for name in partitor partitor-dbgsym partitor-cli partitor-cli-dbgsym; do
  [[ -f $dist/${name}_${version}_$arch.deb ]] || Fail "no $name in $dist: ${packages[*]}"
done
for package in "${packages[@]}"; do
  again=$work/dist/$(basename "$package")
  [[ -f $again ]] || Fail "the second build made no $(basename "$package")"
  cmp "$package" "$again" ||
    Fail "$(basename "$package") differs: diffoscope $package $again tells where"
done
rm -rf "$work"
echo "package reproducibility: $(basename -a "${packages[@]}" | paste -sd' ') built twice, the same bytes"
