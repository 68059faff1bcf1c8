#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one, starting from the seed corpus in fuzz/corpus.
#   scripts/fuzz.sh                  10 seconds each
#   scripts/fuzz.sh 3600             an hour each
#   scripts/fuzz.sh runs 10000000    ten million executions each
# TARVIK_FUZZ_WORKERS=2 shares the work among that many processes on one corpus (the
# executions are split among them, the seconds are not); TARVIK_FUZZ_HARNESSES="track"
# runs only the harnesses named.
set -euo pipefail
cd "$(dirname "$0")/.."
workers=${TARVIK_FUZZ_WORKERS:-1}
harnesses=${TARVIK_FUZZ_HARNESSES:-track settings readline}
runs=""
seconds=${1:-10}
[ "${1:-}" = runs ] && runs=${2:?how many runs}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 >/dev/null
for harness in $harnesses; do
    work=build/fuzz/corpus-work/$harness
    mkdir -p "$work"
    cp -n fuzz/corpus/$harness/* "$work"/ 2>/dev/null || true
    if [ -n "$runs" ]; then
        limit=(-runs="$(((runs + workers - 1) / workers))")
    else
        limit=(-max_total_time="$seconds")
    fi
    echo "== fuzz_$harness ${limit[*]} x $workers"
    rm -f build/fuzz/fuzz_$harness.*.log
    pids=()
    for worker in $(seq "$workers"); do
        log=build/fuzz/fuzz_$harness.$worker.log
        # A failure leaves its input as build/fuzz/crash-*; add it to fuzz/corpus with the fix.
        build/fuzz/fuzz/fuzz_$harness "${limit[@]}" -seed="$worker$RANDOM" -max_len=4096 \
            -artifact_prefix=build/fuzz/ -print_final_stats=1 "$work" >"$log" 2>&1 &
        pids+=($!)
    done
    failed=0
    for worker in $(seq "$workers"); do
        log=build/fuzz/fuzz_$harness.$worker.log
        if ! wait "${pids[$((worker - 1))]}"; then
            tail -n 40 "$log"
            echo "fuzz_$harness found a failure (log: $log)"
            failed=1
        fi
    done
    [ "$failed" = 0 ] || exit 1
    cat build/fuzz/fuzz_$harness.*.log |
        awk '/^stat::number_of_executed_units/ { runs += $2 }
             /^stat::peak_rss_mb/ { if ($2 > rss) rss = $2 }
             END { printf "executions: %d, peak memory of a worker: %d MB\n", runs, rss }'
done
# Folders left by runs that crashed; a run still going keeps its own.
for dir in /dev/shm/tarvik-fuzz-* /tmp/tarvik-fuzz-*; do
    [ -d "$dir" ] && ! kill -0 "${dir##*-}" 2>/dev/null && rm -rf "$dir"
done
true
echo "== fuzzing found nothing"
