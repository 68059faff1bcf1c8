#!/bin/sh
# Starts Tarvik Track-Reset (tarvik.exe) under Wine in the game's own Wine prefix, from the
# folder where its settings file tarvik.prf is kept. Ends with Wine's exit status.
set -u
# A CDPATH of the caller's would turn a relative --dir into some other folder.
unset CDPATH

me=$(basename -- "$0")

usage() {
    cat <<EOF
usage: $me [options] [TARVIK_EXE]

Starts tarvik.exe under Wine, in the Wine prefix where GeneRally is installed, so that
the tool's Start GR button and F5 reach the game.

  -p, --prefix DIR  the game's Wine prefix (default: \$WINEPREFIX, else ~/.wine)
  -d, --dir DIR     the folder to start in: tarvik.prf, the tool's settings, is read
                    and written there (default: the current folder)
  -w, --wine PATH   the wine program that runs the game's prefix (default: \$WINE,
                    else wine from PATH)
  -h, --help        show this text

TARVIK_EXE is the path of tarvik.exe (default: tarvik.exe beside this script).

Prefixes of other launchers:
  Lutris  the game's "Wine prefix" setting, e.g. ~/Games/generally; its wine is
          Lutris's runner, e.g. ~/.local/share/lutris/runners/wine/VERSION/bin/wine
  Proton  STEAM/steamapps/compatdata/APPID/pfx (the pfx folder inside it); its wine
          is Proton's own, STEAM/steamapps/common/Proton VERSION/files/bin/wine
The tool and the game must run with the same wine and the same prefix.

Exit status: Wine's (tarvik.exe ends with 0); 2 when this script cannot start it.
EOF
}

fail() {
    printf '%s: %s\n' "$me" "$1" >&2
    exit 2
}

# Wine needs an absolute prefix, and the relative paths given must still hold after the
# change of folder.
absolute_dir() {
    (cd -- "$1" && pwd)
}
absolute_file() {
    folder=$(absolute_dir "$(dirname -- "$1")") || return 1
    printf '%s/%s\n' "${folder%/}" "$(basename -- "$1")"
}

prefix=${WINEPREFIX:-${HOME:-}/.wine}
dir=.
wine=${WINE:-wine}
exe=

need_value() {
    [ "$2" -ge 2 ] || fail "$1 needs a value (see --help)"
}

while [ $# -gt 0 ]; do
    case $1 in
    -h | --help)
        usage
        exit 0
        ;;
    -p | --prefix)
        need_value "$1" $#
        prefix=$2
        shift 2
        ;;
    --prefix=*)
        prefix=${1#--prefix=}
        shift
        ;;
    -d | --dir)
        need_value "$1" $#
        dir=$2
        shift 2
        ;;
    --dir=*)
        dir=${1#--dir=}
        shift
        ;;
    -w | --wine)
        need_value "$1" $#
        wine=$2
        shift 2
        ;;
    --wine=*)
        wine=${1#--wine=}
        shift
        ;;
    --)
        shift
        break
        ;;
    -?*) fail "unknown option $1 (see --help)" ;;
    *) break ;;
    esac
done
[ $# -le 1 ] || fail "only one TARVIK_EXE may be given (see --help)"
[ $# -eq 0 ] || exe=$1

if [ -z "$exe" ]; then
    # Through a link (say in ~/.local/bin) the tool still lies beside the real script.
    script=$(readlink -f -- "$0" 2>/dev/null) || script=$0
    exe=$(dirname -- "$script")/tarvik.exe
fi
[ -f "$exe" ] || fail "no tarvik.exe at $exe (give its path as TARVIK_EXE)"
exe=$(absolute_file "$exe") || fail "cannot find the folder of $exe"

[ -n "$prefix" ] || fail "no Wine prefix: set WINEPREFIX or give --prefix DIR"
if [ ! -f "$prefix/system.reg" ]; then
    # Proton keeps its prefix one folder down; naming compatdata/APPID is an easy slip.
    [ -f "$prefix/pfx/system.reg" ] && fail "$prefix is no Wine prefix; did you mean $prefix/pfx?"
    fail "$prefix is no Wine prefix (no system.reg there); give the game's prefix with --prefix DIR"
fi
prefix=$(absolute_dir "$prefix") || fail "cannot enter $prefix"

case $wine in
*/*)
    [ -x "$wine" ] || fail "$wine is not a program"
    wine=$(absolute_file "$wine") || fail "cannot find the folder of $wine"
    ;;
*) command -v "$wine" >/dev/null 2>&1 || fail "$wine not found; install Wine or give --wine PATH" ;;
esac

cd -- "$dir" 2>/dev/null || fail "cannot start in $dir: no such folder"
export WINEPREFIX="$prefix"
exec "$wine" "$exe"
