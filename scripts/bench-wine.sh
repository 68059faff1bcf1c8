#!/usr/bin/env bash
# Measures tarvik.exe under Wine, on a stand-in game folder: the F5 reaction in the game
# (polling mode after Start GR), the processor time it uses while idle in both loop
# modes, and its size and imports.
#   scripts/bench-wine.sh          50 presses, 10 s idle per mode
#   scripts/bench-wine.sh quick    5 presses, 2 s idle per mode, to show it works
#   scripts/bench-wine.sh beside   only the F5 write beside 0 and 3,000 other files, this
#                                  build against TARVIK_WINE_BEFORE (another build's
#                                  f5_write.exe) when it is set
# Prints figures against their targets; never fails on a time.
set -euo pipefail
cd "$(dirname "$0")/.."
presses=50
idle=${TARVIK_IDLE_SECONDS:-10}
[ "${1:-}" = quick ] && { presses=5; idle=2; }

if [ "${TARVIK_BENCH_INNER:-}" != 1 ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j2 >/dev/null
    export WINEPREFIX=$PWD/build/wineprefix-bench
    TARVIK_BENCH_INNER=1 exec scripts/with-display.sh "$0" "$@"
fi

root=$PWD
build=$root/build/windows
tools=$build/tests/e2e/tools
work=$root/build/bench-wine
rm -rf "$work"
mkdir -p "$work/run"
python3 tests/e2e/make_game_folder.py "$work/game" --exe-dir "$tools" >/dev/null
track_unix=$work/game/Tracks/monza.trk
wine_path() { echo "z:${1//\//\\}"; }
printf 'GeneRally = %s\\\r\ntrack = %s\r\n' "$(wine_path "$work/game")" "$(wine_path "$track_unix")" >"$work/run/tarvik.prf"

run() { cmake/wine-run.sh "$@"; }

# The F5 write alone (bench/f5_write.exe, the track loaded as in the window) on a track in a
# folder of 0 and of 3,000 other files, where under Wine every look for a name that is not
# there reads the whole folder (target: 3,000 within 1.5 x of none). Each build and size in
# turn, ROUNDS rounds of WRITES writes; the medians of the rounds' medians.
beside() {
    local rounds=$1 writes=$2 dir=$work/beside n b r m
    local builds=("$build/bench/f5_write.exe") names=("this build")
    if [ -n "${TARVIK_WINE_BEFORE:-}" ]; then
        builds+=("$TARVIK_WINE_BEFORE")
        names+=("the build before")
    fi
    for n in 0 3000; do
        mkdir -p "$dir/$n"
        python3 -c 'import os, sys
for i in range(int(sys.argv[2])):
    open(os.path.join(sys.argv[1], "track %05d.trk" % i), "wb").write(b"x" * 64)' "$dir/$n" "$n"
        cp "$track_unix" "$dir/$n/monza.trk"
        cp "${track_unix%.trk}.flg" "$dir/$n/monza.flg"
    done
    declare -A medians
    for ((r = 0; r < rounds; r++)); do
        for n in 0 3000; do
            for b in "${!builds[@]}"; do
                m=$(run "${builds[$b]}" "$(wine_path "$dir/$n/monza.trk")" "$writes" |
                    sed -n 's/.*median: \([0-9.]*\) ms.*/\1/p')
                medians[$n,$b]+="$m "
            done
        done
    done
    middle() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    echo "the F5 write beside other files, median of $rounds x $writes writes (ms):"
    printf '  %-18s %10s %10s %7s\n' "" "0 others" "3,000" "ratio"
    for b in "${!builds[@]}"; do
        local none many
        none=$(echo "${medians[0,$b]}" | middle)
        many=$(echo "${medians[3000,$b]}" | middle)
        printf '  %-18s %10.2f %10.2f %7.2f\n' "${names[$b]}" "$none" "$many" "$(awk -v a="$many" -v b="$none" 'BEGIN { print a / b }')"
    done
    echo "  (target: 3,000 within 1.5 x of none)"
}
if [ "${1:-}" = beside ]; then
    beside "${TARVIK_BESIDE_ROUNDS:-5}" "${TARVIK_BESIDE_WRITES:-100}"
    exit 0
fi
driver() { run "$tools/ui_driver.exe" "$@"; }
title="Tarvik Track-Reset   F5=Reset in GR"

(cd "$work/run" && exec "$root/cmake/wine-run.sh" "$build/tarvik.exe") &
driver wait-window "$title" --timeout 30000 >/dev/null
# The processes of this prefix only: other Wine prefixes may be running beside it.
pid_in_prefix() {
    local p
    for p in $(pgrep -f "$1"); do
        tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$p"; return; }
    done
}
pid=$(pid_in_prefix 'tarvik\.exe')
server=$(pid_in_prefix 'wineserver')

# Processor time of the process (user + system), in ms, from the kernel's own count.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }
# Prints the tool's own processor time over the idle period, then the wineserver's,
# which does the work of every message and pause under Wine.
measure_idle() {
    local before after server_before server_after
    before=$(cpu_ms "$pid")
    server_before=$(cpu_ms "$server")
    sleep "$idle"
    after=$(cpu_ms "$pid")
    server_after=$(cpu_ms "$server")
    awk -v a="$after" -v b="$before" -v c="$server_after" -v d="$server_before" \
        'BEGIN { printf "%d ms (wineserver meanwhile: %d ms)", a - b, c - d }'
}

sleep 1
waiting=$(measure_idle)
driver click "$title" 21 >/dev/null     # Start GR: the stand-in game starts, the loop polls
game="GeneRally (stand-in for tests)"
driver wait-window "$game" --timeout 30000 >/dev/null
# As while a player drives: the game in front, the pointer in the game.
driver front "$game" >/dev/null
driver point "$game" >/dev/null
polling=$(measure_idle)
# The pointer left resting on a button of the tool: Wine (unlike Windows) watches for it
# to leave with a timer, whose message wakes the tool in every pass.
driver front "$title" >/dev/null
driver point "$title" 21 >/dev/null
resting=$(measure_idle)

driver point "$game" >/dev/null
reaction=$(run "$build/bench/f5_reaction.exe" "$(wine_path "$track_unix")" "$game" "$presses" 80 | tee "$work/f5-presses.txt" | tail -n 1)
held=$(run "$build/bench/f5_reaction.exe" "$(wine_path "$track_unix")" "$game" "$presses" 80 --hold-open | tail -n 1)

driver close "$game" >/dev/null || true
driver close "$title" >/dev/null || true
wait || true

# Finding the game's file at each write: a track under Program Files (x86) by its long
# and its 8.3 name, the stand-in game's track elsewhere, and then, with a drive letter
# mapped onto the track's folder, by its long name and through that drive.
places=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)/tarvik-bench
mkdir -p "$places/Tracks"
cp "$track_unix" "$places/Tracks/Grand Prix.trk"
long="C:\\Program Files (x86)\\tarvik-bench\\Tracks\\Grand Prix.trk"
short=$(run winepath -s "$long" 2>/dev/null | tr -d '\r')
lookup=$(run "$build/bench/game_file_lookup.exe" "$long" "$short" "$(wine_path "$track_unix")")
ln -sfn "$places" "$WINEPREFIX/dosdevices/t:"
mapped=$(run "$build/bench/game_file_lookup.exe" "$long" 'T:\Tracks\Grand Prix.trk')
rm -f "$WINEPREFIX/dosdevices/t:"
rm -rf "$places"

size=$(stat -c %s "$build/tarvik.exe")
imports=$(x86_64-w64-mingw32-objdump -p "$build/tarvik.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
echo "F5 reaction, polling mode, game in front:   $reaction"
echo "   (targets: every press acted on; median <= 20 ms; p95 <= 65 ms)"
echo "F5 reaction with the track held open:        $held"
echo "   (target: every press acted on)"
echo "idle, waiting mode, ${idle} s: ${waiting} of processor time (target: < 10 ms per 10 s)"
echo "idle, polling mode, ${idle} s, game in front, pointer in the game: ${polling} of processor time (target: < 1 % of a core, $((idle * 10)) ms)"
echo "idle, polling mode, ${idle} s, pointer resting on a button of the tool: ${resting} of processor time"
echo "tarvik.exe: $size bytes (target: < 1 MB), imports: $imports"
echo "the game's file at each write, where it really is (median of 5 x 2,000 calls):"
echo "$lookup"
echo "the same with T: mapped onto the track's folder:"
echo "$mapped"
beside "$([ "${1:-}" = quick ] && echo 1 || echo 5)" "$([ "${1:-}" = quick ] && echo 10 || echo 100)"
