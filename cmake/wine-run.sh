#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in a Wine prefix of the build's own,
# so that test runs never share or disturb a user's ~/.wine.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # Two tests may start at once; the first one sets the prefix up, the other waits.
    # Without a window manager (Xvfb), Wine waits two seconds whenever a managed window
    # goes away and draws no frames; unmanaged windows close at once and get Wine's own
    # title bar, as on Windows.
    ( flock 9
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
          # Wine's background programs outlive these calls: they must not keep the lock.
          wineboot -i >/dev/null 2>&1 9>&-
          wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 9>&-
          wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 9>&-
      fi ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
