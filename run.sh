#!/usr/bin/env bash
# Builds everything and starts Tarvik Track-Reset under Wine on a stand-in game folder:
# on your display when there is one (close the window to end), otherwise on a private
# Xvfb, where it takes a screenshot and closes the tool again.
set -euo pipefail
cd "$(dirname "$0")"

scripts/build.sh

root=$PWD
tools=build/windows/tests/e2e/tools
demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo/run"
echo "== Stand-in game folder $demo/game (GeneRally.exe and Comp_zipper.exe are stand-ins)"
python3 tests/e2e/make_game_folder.py "$demo/game" --exe-dir "$tools" >/dev/null
wine_path() { echo "z:${1//\//\\}"; }
printf 'GeneRally = %s\\\r\ntrack = %s\r\n' "$(wine_path "$demo/game")" \
    "$(wine_path "$demo/game/Tracks/monza.trk")" >"$demo/run/tarvik.prf"
echo "== tarvik.prf:"
cat "$demo/run/tarvik.prf"
echo "== The chosen track, as tarvik-cli sees it:"
build/native/tarvik-cli info "$demo/game/Tracks/monza.trk"

export WINEPREFIX=$root/build/wineprefix-demo
# Every program of this prefix runs in one Wine virtual desktop, which draws the frames
# and title bars itself whatever the display has for a window manager.
cmake/wine-run.sh reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
cmake/wine-run.sh reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null 2>&1
# The desktop must be made on the display that the tool will use, not here.
wineserver -k >/dev/null 2>&1 || true
shot=$demo/screenshot.png
title="Tarvik Track-Reset   F5=Reset in GR"
if [ -n "${DISPLAY:-}" ]; then
    echo "== Starting tarvik.exe on $DISPLAY in a Wine virtual desktop; close its window to end"
    (sleep 8 && import -window root "$shot" 2>/dev/null && echo "== Screenshot: $shot") &
    (cd "$demo/run" && "$root/cmake/wine-run.sh" "$root/build/windows/tarvik.exe")
else
    echo "== No display: starting tarvik.exe on a private Xvfb in a Wine virtual desktop"
    TARVIK_ROOT=$root TARVIK_SHOT=$shot TARVIK_DEMO=$demo scripts/with-display.sh bash -c '
        set -e
        driver() { cmake/wine-run.sh build/windows/tests/e2e/tools/ui_driver.exe "$@"; }
        (cd "$TARVIK_DEMO/run" && exec "$TARVIK_ROOT/cmake/wine-run.sh" "$TARVIK_ROOT/build/windows/tarvik.exe") &
        driver wait-window "Tarvik Track-Reset   F5=Reset in GR" --timeout 60000 >/dev/null
        sleep 2
        import -window root -crop 800x600+0+0 +repage "$TARVIK_SHOT"
        driver close "Tarvik Track-Reset   F5=Reset in GR" >/dev/null
        wait
    '
    echo "== Screenshot: $shot"
    echo "== tarvik.prf after the tool closed:"
    cat "$demo/run/tarvik.prf"
fi
