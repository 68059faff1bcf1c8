#!/usr/bin/env bash
# Runs real_location_test under Wine in the build's Wine prefix, with a game folder of its
# own under Program Files (x86) that holds a track and a link to a folder beside Program
# Files, two Unix links to the game folder (one outside the prefix, one beside it in
# Program Files, whose name comes first there), and a drive letter mapped onto it (a link
# in the prefix's dosdevices, as winecfg makes one). A Windows program cannot make links or map
# drives under Wine 8, so this script does, and names them to the test in its environment.
#   tests/win32/real_location.sh TEST-EXE
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
"$root/cmake/wine-run.sh"

name=tarvik-places-$$
programs=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)
game=$programs/$name
sibling=$programs/tarvik-link-$$
beside=$WINEPREFIX/drive_c/$name-beside
work=$(mktemp -d /tmp/tarvik-places-XXXXXX)
drive=""
cleanup() {
    [ -n "$drive" ] && rm -f "$WINEPREFIX/dosdevices/$drive"
    rm -rf "$game" "$sibling" "$beside" "$work"
}
trap cleanup EXIT
mkdir -p "$game/Tracks" "$beside"
printf 'track' >"$game/Tracks/Grand Prix.trk"
printf 'track' >"$beside/monza.trk"
ln -s "$beside" "$game/Elsewhere"
ln -s "$game" "$work/linked"
ln -s "$game" "$sibling"
# A letter that no other run has taken: making the link is the taking.
for letter in {l..y}; do
    if ln -s "$game" "$WINEPREFIX/dosdevices/$letter:" 2>/dev/null; then
        drive=$letter:
        break
    fi
done
[ -n "$drive" ] || { echo "no free drive letter in $WINEPREFIX" >&2; exit 1; }

TARVIK_GAME_FOLDER="C:\\Program Files (x86)\\$name" \
TARVIK_BESIDE_FOLDER="C:\\$name-beside" \
TARVIK_LINKED_FOLDER="Z:${work//\//\\}\\linked" \
TARVIK_SIBLING_LINK="C:\\Program Files (x86)\\tarvik-link-$$" \
TARVIK_MAPPED_DRIVE=${drive^^} \
    "$root/cmake/wine-run.sh" "$1"
