#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one, starting from the seed corpus in fuzz/corpus.
#   scripts/fuzz.sh                  10 seconds each
#   scripts/fuzz.sh 3600             an hour each
#   scripts/fuzz.sh runs 10000000    ten million executions each
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time="${1:-10}")
[ "${1:-}" = runs ] && limit=(-runs="${2:?how many runs}")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 >/dev/null
for harness in track settings readline; do
    work=build/fuzz/corpus-work/$harness
    mkdir -p "$work"
    cp -n fuzz/corpus/$harness/* "$work"/ 2>/dev/null || true
    echo "== fuzz_$harness ${limit[*]}"
    log=build/fuzz/fuzz_$harness.log
    # A failure leaves its input as build/fuzz/crash-*; add it to fuzz/corpus with the fix.
    if ! build/fuzz/fuzz/fuzz_$harness "${limit[@]}" -max_len=4096 -artifact_prefix=build/fuzz/ \
        -print_final_stats=1 "$work" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz_$harness found a failure (log: $log)"
        exit 1
    fi
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done [0-9]+ runs" "$log"
done
# Folders left by runs that crashed; a run still going keeps its own.
for dir in /dev/shm/tarvik-fuzz-* /tmp/tarvik-fuzz-*; do
    [ -d "$dir" ] && ! kill -0 "${dir##*-}" 2>/dev/null && rm -rf "$dir"
done
true
echo "== fuzzing found nothing"
