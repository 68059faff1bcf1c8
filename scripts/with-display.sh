#!/usr/bin/env bash
# Runs a command with an X display for Wine: the user's own, or a private Xvfb when
# there is none. Ends the build's Wine processes afterwards.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
    done
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=$display
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi
# Wine's own background processes start with the first program and end a moment after
# the last; started by a test whose output is captured, they hold its pipes open until
# then, so every run would wait seconds for them. A quiet program kept running for the
# whole command keeps them up, started with no pipes of ours.
keep_alive=$(mktemp -u)
mkfifo "$keep_alive"
"$here/cmake/wine-run.sh" cmd.exe <"$keep_alive" >/dev/null 2>&1 &
exec 8>"$keep_alive"
rm -f "$keep_alive"
# Wait until they are up, so that no test of ours is the one that starts them.
"$here/cmake/wine-run.sh" cmd.exe /c exit >/dev/null 2>&1 </dev/null

"$@"
status=$?
exec 8>&-
wineserver -k >/dev/null 2>&1 || true
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
exit $status
