#!/usr/bin/env bash
# Native benchmarks of the track core, with the figures set against their targets, and of
# tarvik-cli on whole folders of tracks against the floor of the same file work.
#   scripts/bench.sh          a full run (a few seconds per core benchmark; the folders of
#                             200, 2,000 and 10,000 tracks take some minutes)
#   scripts/bench.sh quick    a short pass that only shows the benchmarks work
# and ends with tarvik-cli on 10,000 tracks given with -r over 100 folders, and in a list,
# and with a reset of 2,000 tracks that keeps their versions against the floor of the same
# work with one copy of each (TARVIK_CLI_BEFORE=path/to/tarvik-cli sets a build beside it
# that keeps none). Prints figures; never fails on a time.
set -euo pipefail
cd "$(dirname "$0")/.."
min_time=()
[ "${1:-}" = quick ] && min_time=(--benchmark_min_time=0.05)
cmake --preset native >/dev/null
cmake --build --preset native -j2 --target bench_core bench_batch tarvik-cli >/dev/null
out=build/native/bench-core.json
(cd build/native && ./bench/bench_core "${min_time[@]}" --benchmark_format=json >bench-core.json 2>/dev/null)
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def us(name): return runs[name]["real_time"]
def mbs(name): return runs[name]["bytes_per_second"] / 1e6
core = us("LoadTrackAndResetRecords/real_time")
floor_flush = us("FloorReadHashWrite/flush:1/real_time")
floor_plain = us("FloorReadHashWrite/flush:0/real_time")
ours, ossl = mbs("FingerprintOurs"), mbs("FingerprintOpenSsl")
print(f"loadTrack + resetRecords, 1,000,000-byte track: {core:8.0f} us")
print(f"floor: read + OpenSSL MD5 + write and flush:    {floor_flush:8.0f} us   ratio {core / floor_flush:.2f} (target <= 1.5)")
print(f"floor without the flush:                         {floor_plain:8.0f} us   ratio {core / floor_plain:.2f}")
f5, f5_held = us("F5Write/held:0/versions:0/real_time"), us("F5Write/held:1/versions:0/real_time")
print(f"F5 write of a loaded track, replacing it:        {f5:8.0f} us")
print(f"F5 write of a loaded track held by the game:     {f5_held:8.0f} us   (rewritten in place)")
same, kept = us("F5Write/held:0/versions:1/real_time"), us("F5Write/held:0/versions:2/real_time")
print(f"the same with nothing new to keep as a version:  {same:8.0f} us   ratio {same / f5:.2f} (target <= 1.1)")
print(f"the same keeping a version of the track:         {kept:8.0f} us   ratio {kept / f5:.2f} (target <= 1.5)")
print(f"MD5 throughput: ours {ours:.0f} MB/s, OpenSSL {ossl:.0f} MB/s   ratio {ours / ossl:.2f} (target >= 0.9)")
PY

# tarvik-cli on generated folders: info, reset --backup, undo and reset, each beside the
# floor of the same reads, copies, writes and flushes (target: at most 1.2 x at every size,
# and the cost per track flat from 200 to 10,000 tracks).
rounds=3
sizes=(200 2000 10000)
[ "${1:-}" = quick ] && rounds=1 && sizes=(100)
echo
echo "tarvik-cli on folders of tracks (12 to 28 KB each, a third with a ghost):"
build/native/bench/bench_batch build/native/tarvik-cli build/native/bench-batch "$rounds" "${sizes[@]}"

# The same tracks given other ways: -r over many folders against one folder, --files-from
# against the tracks as arguments (targets: at most 1.2 x and 1.1 x).
echo
echo "tarvik-cli on tracks given other ways:"
if [ "${1:-}" = quick ]; then
    build/native/bench/bench_batch inputs build/native/tarvik-cli build/native/bench-inputs 1 1000 10
else
    build/native/bench/bench_batch inputs build/native/tarvik-cli build/native/bench-inputs 9 10000 100
fi

# A reset that keeps a version of every track, against the floor with one flushed copy of
# each (target: at most 1.3 x), and what the versions cost a track.
echo
echo "tarvik-cli reset keeping versions:"
if [ "${1:-}" = quick ]; then
    build/native/bench/bench_batch versions build/native/tarvik-cli "${TARVIK_CLI_BEFORE:--}" \
        build/native/bench-versions 1 200
else
    build/native/bench/bench_batch versions build/native/tarvik-cli "${TARVIK_CLI_BEFORE:--}" \
        build/native/bench-versions 7 2000
fi

# history and prune over a large log: the memory they take stays that of a small one.
echo
echo "tarvik-cli history and prune over a large log of versions:"
python3 bench/log_memory.py build/native/tarvik-cli "$([ "${1:-}" = quick ] && echo 20 || echo 200)"

# One reset beside 0 and 3,000 other files (target: at most 1.1 x), against the build
# before when TARVIK_CLI_BEFORE names it.
echo
echo "tarvik-cli reset of one track beside other files:"
build/native/bench/bench_batch beside build/native/tarvik-cli "${TARVIK_CLI_BEFORE:--}" \
    build/native/bench-beside "$([ "${1:-}" = quick ] && echo 1 || echo 5)"
