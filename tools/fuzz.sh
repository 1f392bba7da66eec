#!/usr/bin/env bash
# Fuzzes the parsers of outside input: each target of fuzz/ for SECONDS, up to JOBS targets
# at once, and prints what each did. New inputs go to build-fuzz/corpus/<target>/, a fault's
# reproducer to build-fuzz/artifacts/<target>/, each target's log to build-fuzz/logs/.
# The committed corpus fuzz/corpus/<target>/ is read, never written: a reproducer worth
# keeping is copied there by hand, with the fix.
#
#   tools/fuzz.sh [-j JOBS] SECONDS [TARGET...]     e.g. tools/fuzz.sh -j 4 600
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

usage() {
  echo "usage: tools/fuzz.sh [-j JOBS] SECONDS [TARGET...]" >&2
  exit 2
}
jobs=1
while getopts "j:" option; do
  case "$option" in
    j) jobs="$OPTARG" ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -ge 1 && "$1" =~ ^[0-9]+$ && "$jobs" =~ ^[1-9][0-9]*$ ]] || usage
seconds="$1"
shift

install_missing cmake make libncurses-dev "${fuzz_packages[@]}"
build="$repo/build-fuzz"
build_fuzz "$build" >/dev/null

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in "$repo"/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for target in "${targets[@]}"; do
  [[ -x "$build/fuzz/fuzz_$target" ]] || { echo "no fuzz target: $target" >&2; exit 2; }
done

# Runs one target; its last line of output is the summary.
fuzz_one() {
  local target="$1" corpus="$build/corpus/$1" artifacts="$build/artifacts/$1/"
  local log="$build/logs/$1.log"
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  local status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "$repo/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  local runs coverage
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
  if [[ $status -eq 0 ]]; then
    printf '%-16s %6ss  %12s runs  coverage %6s  no fault\n' "$target" "$seconds" "${runs:-?}" \
      "${coverage:-?}"
  else
    printf '%-16s FAULT (exit %s): see %s, reproducer in %s\n' "$target" "$status" "$log" \
      "$artifacts"
  fi
  return "$status"
}

failed=0
running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
