#!/usr/bin/env bash
# The bash completion of partitor-cli as installed: cmake --install puts it
# where bash-completion looks under the prefix (its pkg-config completionsdir),
# bash-completion's own loader finds it there, and each command line below
# completes to the words given.
#
# Usage: completion_test.sh BUILD_DIR
# Exits 77 when bash-completion is not installed.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/../tests/install_apart.sh"

build=$1
framework=/usr/share/bash-completion/bash_completion
if [[ ! -f $framework ]] || ! pkg-config --exists bash-completion; then
  echo "completion test skipped: bash-completion is not installed (tools/setup installs it)"
  exit 77
fi
Fail() {
  echo "completion test failed: $*" >&2
  exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/partitor-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
InstallApart "$build" "$prefix" "$work/install.log" ||
  Fail "cmake --install failed: $(tail -5 "$work/install.log")"
# The same place below the prefix as bash-completion's own below its prefix.
systemDir=$(pkg-config --variable=completionsdir bash-completion)
systemPrefix=$(pkg-config --variable=prefix bash-completion)
installed=$prefix${systemDir#"$systemPrefix"}/partitor-cli
[[ -f $installed ]] || Fail "no $installed"

mkdir "$work/files" "$work/files/sub"
touch "$work/files"/{data.bin,data.001,data.002,other.001,sums.sha256,notes.txt,data.par2}

# line (a trailing blank asks for a new word) | the completions, sorted
rows=(
  "partitor-cli |--help --version -h checksum compare join repair split verify"
  "partitor-cli j|join"
  "partitor-cli --v|--version"
  "partitor-cli split -|--help --manifest --output --quiet --recovery --size -h -o -q -s"
  "partitor-cli split --recovery |"
  "partitor-cli split --s|--size"
  "partitor-cli split --size |"
  "partitor-cli split -s 64M d|data.001 data.002 data.bin data.par2"
  "partitor-cli split --size=|"
  "partitor-cli split -o |data.001 data.002 data.bin data.par2 notes.txt other.001 sub sums.sha256"
  "partitor-cli split --quiet n|notes.txt"
  "partitor-cli join |data.001 other.001 sub"
  "partitor-cli join -|--help --output --quiet -h -o -q"
  "partitor-cli join --output=d|data.001 data.002 data.bin data.par2"
  "partitor-cli verify |data.001 data.par2 other.001 sub sums.sha256"
  "partitor-cli repair |data.001 data.par2 other.001 sub"
  "partitor-cli repair -|--help --quiet -h -q"
  "partitor-cli verify -|--help --quiet -h -q"
  "partitor-cli compare -|--help --quiet --silent -h -q -s"
  "partitor-cli compare data.bin n|notes.txt"
  "partitor-cli checksum -|--help -h"
  "partitor-cli split -- -|"
  "partitor-cli split -q -- d|data.001 data.002 data.bin data.par2"
  "partitor-cli compare -- data.bin -|"
  "partitor-cli checksum data.bin s|sub sums.sha256"
)

# In a shell of its own: bash-completion loads the completion from the
# prefix, as for any command it has none for yet, and each row is asked.
cd "$work/files"
results=$(XDG_DATA_DIRS=$prefix/share BASH_COMPLETION_USER_DIR=$work/none \
  bash --norc --noprofile -s "${rows[@]}" <<'SHELL'
source /usr/share/bash-completion/bash_completion
__load_completion partitor-cli || { echo "not loaded"; exit; }
read -r -a registered < <(complete -p partitor-cli)
function=${registered[-2]}
for row in "$@"; do
  line=${row%%|*}
  # Words as bash splits them: at blanks, and around =.
  COMP_WORDS=()
  for word in $line; do
    if [[ $word == *=* ]]; then
      COMP_WORDS+=("${word%%=*}" = "${word#*=}")
    else
      COMP_WORDS+=("$word")
    fi
  done
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" partitor-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
  printf '%s\n' "$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')"
done
SHELL
)
[[ $results != "not loaded" ]] || Fail "bash-completion found no completion for partitor-cli"
mapfile -t got <<<"$results"
failures=0
for at in "${!rows[@]}"; do
  line=${rows[at]%%|*} expected=${rows[at]#*|}
  if [[ ${got[at]-} != "$expected" ]]; then
    echo "'$line': got '${got[at]-}', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
done
((failures == 0)) || Fail "$failures of ${#rows[@]} command lines completed wrongly"
echo "completion test: ${#rows[@]} command lines complete as they should"
