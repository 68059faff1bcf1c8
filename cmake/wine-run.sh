#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in a Wine prefix of the build's own,
# so that test runs never share or disturb a user's ~/.wine. A new prefix is set up
# first; without a program, that is all it does (the end-to-end suites start so).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
ready=$WINEPREFIX/.tarvik-ready
if [ ! -f "$ready" ]; then
    mkdir -p "$WINEPREFIX"
    # Two tests may start at once; the first one sets the prefix up, the other waits.
    # Without a window manager (Xvfb), Wine waits two seconds whenever a managed window
    # goes away and draws no frames; unmanaged windows close at once and get Wine's own
    # title bar, as on Windows. A new prefix goes on setting itself up for a while after
    # its first programs; that ends before any test times a wait.
    ( flock 9
      if [ ! -f "$ready" ]; then
          # Wine's background programs outlive these calls: they must not keep the lock.
          wineboot -i >/dev/null 2>&1 9>&-
          wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 9>&-
          wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 9>&-
          wineserver -w 9>&-
          touch "$ready"
      fi ) 9>"$WINEPREFIX.lock"
fi
[ $# -eq 0 ] && exit 0
exec wine "$@"
