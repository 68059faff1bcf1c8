#!/usr/bin/env bash
# Runs folder_access_test against folders whose rights the player does not have in full:
# one in which the user may change the files but not create new ones, and, when run by
# root, one open to the user that holds a track of another user and a track of a group
# the user is not in. Root may write anywhere, so when run by root the test runs as the
# user "nobody"; under Wine, with a Wine prefix of that user's own.
#   tests/folder_access.sh TEST-EXE            a native test program
#   tests/folder_access.sh TEST-EXE --wine     a Windows test program, under Wine
set -euo pipefail
exe=$1
wine_mode=${2:-}

# Below /tmp, since the build tree may lie where the other user cannot reach it.
work=$(mktemp -d /tmp/tarvik-folder-access-XXXXXX)
chmod 755 "$work"
locked=$work/locked
open=$work/open
mkdir "$locked" "$open" "$work/home"
if [ "$(id -u)" = 0 ]; then
    as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
else
    as_user() { "$@"; }
fi
cleanup() {
    [ -n "$wine_mode" ] && as_user env WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Tracks with their records block at 300, all but one with a ghost that belongs to it (a
# ghost's first line is the MD5 of the bytes before the block), and a settings file.
python3 - "$locked" "$open" <<'PY'
import hashlib, struct, sys
def track_with_ghost(path, seed, with_ghost=True):
    offset, block = 300, 9625
    track = bytearray((i * 37 + seed) % 251 for i in range(offset + block + 700))
    track[4:8] = struct.pack("<i", offset)
    ghost = hashlib.md5(track[:offset]).hexdigest().encode() + b"\r\n" + bytes(
        (i * 13 + 5) % 256 for i in range(block))
    open(path + ".trk", "wb").write(track)
    if with_ghost:
        open(path + ".flg", "wb").write(ghost)
locked, opened = sys.argv[1:]
track_with_ghost(locked + "/locked", 11)
open(locked + "/tarvik.prf", "wb").write(b"GeneRally = C:\\Games\\\r\ntrack = nix\r\n")
track_with_ghost(opened + "/theirs", 12)
track_with_ghost(opened + "/group", 13, with_ghost=False)
PY
cp "$exe" "$work/"
program=$work/$(basename "$exe")

if [ "$(id -u)" = 0 ]; then
    # The user owns the files but not the folder they lie in.
    chown 65534:65534 "$locked"/* "$work" "$work/home"
    # The user owns this folder; one track is root's alone, the other the user's in
    # root's group, which the user cannot give to a file of their own.
    chown 65534:65534 "$open"
    chmod 644 "$open"/theirs.*
    chown 65534:0 "$open"/group.trk
    chmod 664 "$open"/group.trk
    others=$open
else
    chmod 555 "$locked"
    others=""
fi

if [ -n "$wine_mode" ]; then
    mkdir -p "$work/prefix"
    [ "$(id -u)" = 0 ] && chown 65534:65534 "$work/prefix"
    run() {
        as_user env -u DISPLAY HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all \
            WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
    }
    run wineboot -i >/dev/null 2>&1 </dev/null
    where() { echo "Z:${1//\//\\}"; }
else
    run() { as_user env HOME="$work/home" "$@"; }
    where() { echo "$1"; }
fi

log=$work/log
status=0
run env TARVIK_FOLDER_WITHOUT_WRITE_ACCESS="$(where "$locked")" \
    ${others:+TARVIK_FOLDER_OF_OTHERS="$(where "$others")"} \
    ${wine_mode:+wine} "$program" </dev/null >"$log" 2>&1 || status=$?
cat "$log"
# A skipped test passes silently: make sure that every test that could run here did.
if [ "$status" = 0 ] && { ! grep -q "^\[  PASSED  \]" "$log" ||
    { [ -n "$others" ] && grep -q "^\[  SKIPPED \]" "$log"; }; }; then
    echo "folder_access_test did not run all its tests"
    status=1
fi
exit "$status"
