# Shared by the bench scripts: builds the bench programs, makes test files in
# a directory of their own, times our command against others side by side
# and prints medians and the ratios ours/theirs.
#
# Settings from the environment:
#   BUILD_DIR   where to build (default build-bench in the repository)
#   BENCH_DIR   parent of the scratch directory (default $TMPDIR or /tmp)
#   SIZE_MIB    size of the test file in MiB (default 1024)
#   ROUNDS      timed rounds per command (default 15)
#   TABLE       when set, a file that gets one markdown row per comparison
#   SETTING     the words for where and how a race runs, for its rows

set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO/build-bench}
SIZE_MIB=${SIZE_MIB:-1024}
ROUNDS=${ROUNDS:-15}
SETTING=${SETTING:-}
MEMORY_LIMIT_KIB=$((16 * 1024))
POOL_MEMORY_LIMIT_KIB=$((32 * 1024))
RECOVERY_MEMORY_LIMIT_KIB=$((256 * 1024))
DROP_CACHES="sync; echo 3 > /proc/sys/vm/drop_caches"

# BuildTarget TARGET: builds one target of the core, without windows or tests.
BuildTarget() {
  if [[ ! -f $BUILD_DIR/CMakeCache.txt ]]; then
    cmake -S "$REPO" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DPARTITOR_WINDOWS=OFF -DBUILD_TESTING=OFF >/dev/null
  fi
  cmake --build "$BUILD_DIR" --target "$1" >/dev/null
}

# MakeScratch: a directory of its own, removed at the end with whatever
# CLEANUP (a command run first at exit) leaves.
MakeScratch() {
  SCRATCH=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/partitor-bench-XXXXXX")
  CLEANUP=${CLEANUP:-true}
  trap 'eval "$CLEANUP"; rm -rf "$SCRATCH"' EXIT
}

# MakeFile PATH: SIZE_MIB of random bytes, read once so the page cache holds
# them for every round.
MakeFile() {
  head -c "${SIZE_MIB}M" /dev/urandom >"$1"
  cat "$1" >/dev/null
}

# Race NAME PREPARE OURS [AGAINST COMMAND TARGET]...: times our command and
# the others, and prints for each other command both medians and
# ours/theirs against its target ratio ("-" for none). PREPARE (may be empty)
# runs before every round of every command. The rounds take turns: each
# round times every command once, so that a machine whose speed drifts
# during the race slows both sides alike.
Race() {
  local name=$1 prepare=$2 ours=$3
  shift 3
  local csv=$SCRATCH/race.csv times=$SCRATCH/race.times
  local options=(--style none --runs 1 --export-csv "$csv")
  [[ -n $prepare ]] && options+=(--prepare "$prepare")
  local commands=(-n ours "$ours") against=() targets=() index=0
  while [[ $# -ge 3 ]]; do
    against+=("$1")
    commands+=(-n "other$index" "$2")
    targets+=("$3")
    index=$((index + 1))
    shift 3
  done
  : >"$times"
  local round
  # Round 0 warms the caches and is not counted.
  for ((round = 0; round <= ROUNDS; round++)); do
    # Its warnings about very short runs are no news for a loop image's reflinks.
    if ! hyperfine "${options[@]}" "${commands[@]}" >/dev/null 2>"$SCRATCH/hyperfine.err"; then
      cat "$SCRATCH/hyperfine.err" >&2
      return 1
    fi
    [[ $round -eq 0 ]] || awk -F, 'NR > 1 { print $1, $4 }' "$csv" >>"$times"
  done
  for index in "${!against[@]}"; do
    awk -v name="$name" -v against="${against[$index]}" -v target="${targets[$index]}" \
      -v other="other$index" -v setting="$SETTING" -v table="${TABLE:-}" '
      function median(values, count,   i, j, swap) {
        for (i = 2; i <= count; i++) {
          for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
            swap = values[j]; values[j] = values[j - 1]; values[j - 1] = swap
          }
        }
        return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
      }
      $1 == "ours" { oursTimes[++oursCount] = $2 }
      $1 == other { theirTimes[++theirCount] = $2 }
      END {
        ours = median(oursTimes, oursCount)
        theirs = median(theirTimes, theirCount)
        ratio = ours / theirs
        met = target == "-" ? "" : (ratio <= target ? "met" : "MISSED")
        printf "%-30s %-34s ours %8.1f ms   theirs %8.1f ms   ratio %5.2f %s\n",
               setting ": " name, "vs " against, ours * 1000, theirs * 1000, ratio,
               target == "-" ? "" : "(target <= " target ") " met
        if (table != "") {
          printf "| %s | %s | %s | %.0f ms | %.0f ms | %.2f | %s |\n", setting, name, against,
                 ours * 1000, theirs * 1000, ratio,
                 target == "-" ? "" : "<= " target " " tolower(met) >> table
        }
      }' "$times"
  done
}

# PeakMemory NAME COMMAND...: the maximum resident set size of one run,
# against MEMORY_LIMIT_KIB.
PeakMemory() {
  local name=$1
  shift
  local kib
  kib=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
  local verdict
  verdict=$([[ $kib -lt $MEMORY_LIMIT_KIB ]] && echo ok || echo MISSED)
  printf "%-34s peak memory %6d KiB (limit %d KiB) %s\n" "$name" "$kib" "$MEMORY_LIMIT_KIB" "$verdict"
  if [[ -n ${MEMORY_TABLE:-} ]]; then
    printf "| %s | %d KiB | %d MiB | %s |\n" "$name" "$kib" "$((MEMORY_LIMIT_KIB / 1024))" \
      "$verdict" >>"$MEMORY_TABLE"
  fi
}

# FileSystemOf PATH: the type of the file system that holds PATH.
FileSystemOf() {
  df -T "$1" | awk 'NR == 2 { print $2 }'
}
