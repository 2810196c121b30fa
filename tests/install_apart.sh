# Sourced by the tests that install the build: InstallApart BUILD PREFIX LOG
# installs it under PREFIX (DESTDIR applies) and leaves the build's
# install_manifest.txt, the list of the user's own install that the README's
# removal reads, as it was. CMake writes the list of an install of one
# component apart, as install_manifest_COMPONENT.txt; every file of the build
# is of the one component, Unspecified.
InstallApart() {
  local build=$1 prefix=$2 log=$3 before after
  before=$(cksum <"$build/install_manifest.txt" 2>/dev/null || echo none)
  cmake --install "$build" --prefix "$prefix" --component Unspecified >"$log" 2>&1 || return 1
  after=$(cksum <"$build/install_manifest.txt" 2>/dev/null || echo none)
  if [[ $before != "$after" ]]; then
    echo "the install changed $build/install_manifest.txt, the list of the user's own install" >>"$log"
    return 1
  fi
}
