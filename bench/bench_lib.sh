# Shared by the bench scripts: builds the bench program, makes page-cached
# test files in a directory of their own, times our command against the
# system's tool side by side and prints medians and the ratio ours/peer.
#
# Settings from the environment:
#   BUILD_DIR   where to build (default build-bench in the repository)
#   BENCH_DIR   parent of the scratch directory (default $TMPDIR or /tmp)
#   SIZE_MIB    size of the test file in MiB (default 1024)
#   ROUNDS      timed rounds per command (default 7)
#   TABLE       when set, a file that gets one markdown row per race

set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO/build-bench}
SIZE_MIB=${SIZE_MIB:-1024}
ROUNDS=${ROUNDS:-7}
MEMORY_LIMIT_KIB=$((16 * 1024))

# BuildTarget TARGET: builds one target of the core, without windows or tests.
BuildTarget() {
  if [[ ! -f $BUILD_DIR/CMakeCache.txt ]]; then
    cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DPARTITOR_WINDOWS=OFF -DBUILD_TESTING=OFF >/dev/null
  fi
  cmake --build "$BUILD_DIR" --target "$1" >/dev/null
}

MakeScratch() {
  SCRATCH=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/partitor-bench-XXXXXX")
  trap 'rm -rf "$SCRATCH"' EXIT
}

# MakeFile PATH: SIZE_MIB of random bytes, read once so the page cache holds
# them for every round.
MakeFile() {
  head -c "${SIZE_MIB}M" /dev/urandom >"$1"
  cat "$1" >/dev/null
}

# Race NAME TARGET OURS PEER [PREPARE]: times both commands in one hyperfine
# run and prints their medians and ours/peer against the target ratio (none
# when TARGET is "-"). PREPARE runs before every round of either command.
Race() {
  local name=$1 target=$2 ours=$3 peer=$4 prepare=${5:-}
  local csv=$SCRATCH/race.csv
  local options=(--style none --warmup 1 --runs "$ROUNDS" --export-csv "$csv")
  [[ -n $prepare ]] && options+=(--prepare "$prepare")
  hyperfine "${options[@]}" -n ours "$ours" -n peer "$peer" >/dev/null
  awk -F, -v name="$name" -v target="$target" '
    $1 == "ours" { ours = $4 }
    $1 == "peer" { peer = $4 }
    END {
      ratio = ours / peer
      verdict = target == "-" ? "" : sprintf("(target <= %s) %s", target, ratio <= target ? "ok" : "MISSED")
      printf "%-34s ours %8.1f ms   peer %8.1f ms   ratio %5.2f %s\n",
             name, ours * 1000, peer * 1000, ratio, verdict
    }' "$csv"
  if [[ -n ${TABLE:-} ]]; then
    awk -F, -v name="$name" -v target="$target" '
      $1 == "ours" { ours = $4 }
      $1 == "peer" { peer = $4 }
      END {
        ratio = ours / peer
        verdict = target == "-" ? "" : (ratio <= target ? "met" : "missed")
        printf "| %s | %.0f ms | %.0f ms | %.2f | %s %s |\n",
               name, ours * 1000, peer * 1000, ratio, target == "-" ? "" : "<= " target, verdict
      }' "$csv" >>"$TABLE"
  fi
}

# PeakMemory NAME COMMAND...: the maximum resident set size of one run.
PeakMemory() {
  local name=$1
  shift
  local kib
  kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
  local verdict
  verdict=$([[ $kib -lt $MEMORY_LIMIT_KIB ]] && echo ok || echo MISSED)
  printf "%-34s peak memory %6d KiB (limit %d KiB) %s\n" "$name" "$kib" "$MEMORY_LIMIT_KIB" "$verdict"
  if [[ -n ${MEMORY_TABLE:-} ]]; then
    printf "| %s | %d KiB | %s |\n" "$name" "$kib" "$verdict" >>"$MEMORY_TABLE"
  fi
}
