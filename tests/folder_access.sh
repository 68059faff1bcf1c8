#!/usr/bin/env bash
# Runs folder_access_test against a folder in which the user may change the files but not
# create new ones. Root may write anywhere, so when run by root the test runs as the user
# "nobody"; under Wine, with a Wine prefix of that user's own.
#   tests/folder_access.sh TEST-EXE            a native test program
#   tests/folder_access.sh TEST-EXE --wine     a Windows test program, under Wine
set -euo pipefail
exe=$1
wine_mode=${2:-}

# Below /tmp, since the build tree may lie where the other user cannot reach it.
work=$(mktemp -d /tmp/tarvik-folder-access-XXXXXX)
chmod 755 "$work"
folder=$work/locked
mkdir "$folder" "$work/home"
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

# A track with its records block at 300 and a ghost that belongs to it (its first line is
# the MD5 of the bytes before the block), and a settings file.
python3 - "$folder" <<'PY'
import hashlib, struct, sys
folder = sys.argv[1]
offset, block = 300, 9625
track = bytearray((i * 37 + 11) % 251 for i in range(offset + block + 700))
track[4:8] = struct.pack("<i", offset)
ghost = hashlib.md5(track[:offset]).hexdigest().encode() + b"\r\n" + bytes(
    (i * 13 + 5) % 256 for i in range(block))
open(folder + "/locked.trk", "wb").write(track)
open(folder + "/locked.flg", "wb").write(ghost)
open(folder + "/tarvik.prf", "wb").write(b"GeneRally = C:\\Games\\\r\ntrack = nix\r\n")
PY
cp "$exe" "$work/"
program=$work/$(basename "$exe")

if [ "$(id -u)" = 0 ]; then
    # The user owns the files but not the folder they lie in.
    chown 65534:65534 "$folder"/* "$work" "$work/home"
else
    chmod 555 "$folder"
fi

if [ -n "$wine_mode" ]; then
    mkdir -p "$work/prefix"
    [ "$(id -u)" = 0 ] && chown 65534:65534 "$work/prefix"
    run() {
        as_user env -u DISPLAY HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all \
            WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
    }
    run wineboot -i >/dev/null 2>&1 </dev/null
    where="Z:${folder//\//\\}"
else
    run() { as_user env HOME="$work/home" "$@"; }
    where=$folder
fi

log=$work/log
status=0
run env TARVIK_FOLDER_WITHOUT_WRITE_ACCESS="$where" ${wine_mode:+wine} "$program" \
    </dev/null >"$log" 2>&1 || status=$?
cat "$log"
# A skipped test passes silently: make sure this one ran.
if [ "$status" = 0 ] && ! grep -q "^\[  PASSED  \] 1 test" "$log"; then
    echo "folder_access_test did not run its test"
    status=1
fi
exit "$status"
