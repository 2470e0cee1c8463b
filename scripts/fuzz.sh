#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each one
# from its seeds in tests/fuzz/corpus.
#   bash scripts/fuzz.sh                 30 s per target (what CI runs)
#   bash scripts/fuzz.sh --time 600      600 s per target
#   bash scripts/fuzz.sh --runs 10000000 a number of executions per target
#   bash scripts/fuzz.sh --only uart_log ...
# New inputs and any crash go to build/fuzz/runs/<target>/; the committed
# seeds stay as they are. Exits 1 when a target found a crash, a leak, a hang
# or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=30)
only=()
while (($#)); do
  case $1 in
    --time) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --only) only+=("$2"); shift 2 ;;
    *) echo "usage: fuzz.sh [--time SECONDS | --runs N] [--only TARGET]..." >&2; exit 2 ;;
  esac
done

bash scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The targets tests/fuzz/CMakeLists.txt builds, one per line.
mapfile -t targets < build/fuzz/tests/fuzz/targets.txt
((${#only[@]})) && targets=("${only[@]}")
status=0
for target in "${targets[@]}"; do
  runs=build/fuzz/runs/$target
  mkdir -p "$runs/corpus"
  echo "=== fuzz $target"
  if ! build/fuzz/tests/fuzz/${target}_fuzz "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$runs/" "$runs/corpus" "tests/fuzz/corpus/$target" 2>"$runs/log"; then
    status=1
    echo "!!! $target failed: see $runs/log and the artifact in $runs/" >&2
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$runs/log" | tail -4
done
exit $status
