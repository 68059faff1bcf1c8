#!/usr/bin/env bash
# The F5 reaction under Wine of two builds of tarvik.exe, side by side in one run: rounds
# that alternate between the two, each round a fresh start of the window program, Start GR
# and PRESSES presses of F5 with the stand-in game in front. Prints each round's median and
# the median of the rounds' medians for each build.
#   scripts/bench-wine-compare.sh OTHER-BUILD-DIR [ROUNDS] [PRESSES]
# OTHER-BUILD-DIR holds another build's tarvik.exe (e.g. a worktree's build/windows). The
# stand-in game, the driver and the press tool are this build's, the same for both.
set -euo pipefail
cd "$(dirname "$0")/.."
other=$(cd "$1" && pwd)
rounds=${2:-5}
presses=${3:-20}

if [ "${TARVIK_BENCH_INNER:-}" != 1 ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j2 >/dev/null
    export WINEPREFIX=$PWD/build/wineprefix-bench
    TARVIK_BENCH_INNER=1 exec scripts/with-display.sh "$0" "$@"
fi

root=$PWD
build=$root/build/windows
tools=$build/tests/e2e/tools
work=$root/build/bench-wine-compare
rm -rf "$work"
mkdir -p "$work/run"
python3 tests/e2e/make_game_folder.py "$work/game" --exe-dir "$tools" >/dev/null
track_unix=$work/game/Tracks/monza.trk
wine_path() { echo "z:${1//\//\\}"; }
printf 'GeneRally = %s\\\r\ntrack = %s\r\n' "$(wine_path "$work/game")" "$(wine_path "$track_unix")" >"$work/run/tarvik.prf"
run() { cmake/wine-run.sh "$@"; }
driver() { run "$tools/ui_driver.exe" "$@"; }
title="Tarvik Track-Reset   F5=Reset in GR"
game="GeneRally (stand-in for tests)"

one_round() {
    local exe=$1
    (cd "$work/run" && exec "$root/cmake/wine-run.sh" "$exe") &
    driver wait-window "$title" --timeout 30000 >/dev/null
    driver click "$title" 21 >/dev/null
    driver wait-window "$game" --timeout 30000 >/dev/null
    driver front "$game" >/dev/null
    driver point "$game" >/dev/null
    sleep 1
    run "$build/bench/f5_reaction.exe" "$(wine_path "$track_unix")" "$game" "$presses" 80 | tail -n 1
    driver close "$game" >/dev/null || true
    driver close "$title" >/dev/null || true
    wait || true
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
: >"$work/this.txt"
: >"$work/other.txt"
for ((r = 1; r <= rounds; r++)); do
    for which in this other; do
        exe=$build/tarvik.exe
        [ "$which" = other ] && exe=$other/tarvik.exe
        line=$(one_round "$exe")
        echo "round $r, $which: $line"
        echo "$line" | sed -n 's/.*median: \([0-9.]*\) ms.*/\1/p' >>"$work/$which.txt"
    done
done
echo "medians of the rounds' medians: this build $(median <"$work/this.txt") ms, the other $(median <"$work/other.txt") ms"
