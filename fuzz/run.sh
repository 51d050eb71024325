#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 20), two at a time, each
# from its seeds in fuzz/corpus/<target> (the settings check also from fuzz/corpus/settings).
# Prints per target the inputs tried, the seconds fuzzed and the crashes found; exits non-zero
# when any target found one. Crashing inputs are kept in build-fuzz/crashes/<target>/; each
# becomes a case in the unit tests once fixed.
#   bash fuzz/run.sh [SECONDS] [TARGET...]
#   bash fuzz/run.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
# Absolute: a target may change its working directory.
build=$PWD/build-fuzz
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null
if [ "$seconds" = --build-only ]; then exit 0; fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

run_one() {
  local target=$1
  # New inputs go to a working copy; the seeds in the repository stay as written.
  local work="$build/corpus/$target"
  local crashes="$build/crashes/$target"
  rm -rf "$work" "$crashes"
  mkdir -p "$work" "$crashes"
  # libFuzzer writes new inputs into the first folder only.
  local folders=("$work")
  if [ -f "fuzz/make_${target}_seeds.py" ]; then
    python3 "fuzz/make_${target}_seeds.py" "$build/seeds/$target"
    folders+=("$build/seeds/$target")
  elif [ -d "fuzz/corpus/$target" ]; then
    folders+=("$PWD/fuzz/corpus/$target")
  fi
  # The check reads whole settings files as the reader does: the reader's seeds suit it too.
  if [ "$target" = settings_check ]; then folders+=("$PWD/fuzz/corpus/settings"); fi
  local started=$SECONDS
  set +e
  "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "${folders[@]}" >"$build/$target.log" 2>&1
  local status=$?
  set -e
  echo "$status $((SECONDS - started))" >"$build/$target.status"
}

mkdir -p "$build"
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  run_one "${targets[$i]}" &
  first=$!
  if [ $((i + 1)) -lt ${#targets[@]} ]; then run_one "${targets[$((i + 1))]}"; fi
  wait "$first"
done

failed=0
printf '\n%-14s %14s %8s %8s\n' target inputs seconds crashes
for target in "${targets[@]}"; do
  read -r status took <"$build/$target.status"
  # libFuzzer's last progress line starts with "#N"; its final stats name the runs too.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log" | tail -1)
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$build/$target.log" | tail -1 | tr -d '#' || true)
  crashes=$(find "$build/crashes/$target" -type f | wc -l)
  printf '%-14s %14s %8s %8s\n' "$target" "${runs:-?}" "$took" "$crashes"
  if [ "$status" != 0 ] || [ "$crashes" != 0 ]; then
    failed=1
    echo "--- $target (exit $status):" >&2
    grep -A30 -m1 -E 'ERROR:|runtime error|check failed|deadly signal' "$build/$target.log" >&2 || tail -30 "$build/$target.log" >&2
  fi
done
exit "$failed"
