#!/bin/sh
# Starts Tarvik Track-Reset (tarvik.exe) under Wine in the game's own Wine prefix, from the
# folder where its settings file tarvik.prf is kept. Ends with Wine's exit status.
# --install puts it into the desktop's menu, --uninstall takes it out again.
set -u
# A CDPATH of the caller's would turn a relative --dir into some other folder.
unset CDPATH

me=$(basename -- "$0")
mode=run
entry_id=tarvik-track-reset
icon_sizes="16 24 32 48 64 128 256"

usage() {
    cat <<EOF2
usage: $me [options] [TARVIK_EXE]
       $me --install [options] [TARVIK_EXE]
       $me --installed | --uninstall

Starts tarvik.exe under Wine, in the Wine prefix where GeneRally is installed, so that
the tool's Start GR button and F5 reach the game.

  -p, --prefix DIR  the game's Wine prefix (default: \$WINEPREFIX, else ~/.wine)
  -d, --dir DIR     the folder to start in: tarvik.prf, the tool's settings, is read
                    and written there (default: the current folder); with --install,
                    the game folder, which holds GeneRally.exe
  -w, --wine PATH   the wine program that runs the game's prefix (default: \$WINE,
                    else wine from PATH)
  -h, --help        show this text

  --install    put the tool into the desktop's menu ("Tarvik Track-Reset"), which
               starts it in the game's prefix and in the game folder, so that
               tarvik.prf lies beside GeneRally.exe and Start GR starts the game
               in its own folder. What is not given is found: a prefix that holds
               GeneRally.exe among ~/.wine, Lutris's, Proton's and Bottles'
               (asked when there are several, or none). Kept in
               \${XDG_CONFIG_HOME:-~/.config}/tarvik/wine.conf; the programs go to
               \${XDG_DATA_HOME:-~/.local/share}/tarvik. Run it again to change them.
  --installed  start as --install set it up (what the menu entry runs)
  --uninstall  take out all that --install put in; tarvik.prf and the versions
               of your tracks stay

TARVIK_EXE is the path of tarvik.exe (default: tarvik.exe beside this script).

Prefixes of other launchers:
  Lutris   the game's "Wine prefix" setting, e.g. ~/Games/generally; its wine is
           Lutris's runner, e.g. ~/.local/share/lutris/runners/wine/VERSION/bin/wine
  Proton   STEAM/steamapps/compatdata/APPID/pfx (the pfx folder inside it); its wine
           is Proton's own, STEAM/steamapps/common/Proton VERSION/files/bin/wine
  Bottles  ~/.local/share/bottles/bottles/NAME (Flatpak: ~/.var/app/
           com.usebottles.bottles/data/bottles/bottles/NAME); its wine is the
           bottle's runner, .../bottles/runners/RUNNER/bin/wine
The tool and the game must run with the same wine and the same prefix.

Exit status: Wine's (tarvik.exe ends with 0); 2 when this script cannot start it, or
cannot install or uninstall.
EOF2
}

fail() {
    printf '%s: %s\n' "$me" "$1" >&2
    # Started from the menu, no one reads standard error: say it on the desktop too.
    if [ "$mode" = installed ] && [ ! -t 2 ] && command -v notify-send >/dev/null 2>&1; then
        notify-send -- "Tarvik Track-Reset" "$1" 2>/dev/null
    fi
    exit 2
}
say() { printf '%s\n' "$1"; }

# Wine needs an absolute prefix, and the relative paths given must still hold after the
# change of folder.
absolute_dir() {
    (cd -- "$1" && pwd)
}
absolute_file() {
    folder=$(absolute_dir "$(dirname -- "$1")") || return 1
    printf '%s/%s\n' "${folder%/}" "$(basename -- "$1")"
}

# XDG base directories count only when absolute; a relative one is passed over.
xdg_dir() {
    case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "${HOME:-}/$2" ;;
    esac
}
config_file() { printf '%s/tarvik/wine.conf\n' "$(xdg_dir "${XDG_CONFIG_HOME:-}" .config)"; }
data_dir() { xdg_dir "${XDG_DATA_HOME:-}" .local/share; }

prefix='' dir='' wine='' exe=''

need_value() {
    [ "$2" -ge 2 ] || fail "$1 needs a value (see --help)"
}

while [ $# -gt 0 ]; do
    case $1 in
    -h | --help)
        usage
        exit 0
        ;;
    --install | --installed | --uninstall)
        [ "$mode" = run ] || fail "$1 and --$mode do not go together"
        mode=${1#--}
        shift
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
case $mode in
installed | uninstall)
    [ -z "$prefix$dir$wine$exe" ] || fail "--$mode takes no other options (see --help)"
    ;;
esac

script=$(readlink -f -- "$0" 2>/dev/null) || script=$0
here=$(dirname -- "$script")

# The prefix, the game folder and the wine that --install kept, one "key=value" a line.
# Read, never run: the file is data.
read_config() {
    file=$(config_file)
    [ -f "$file" ] || return 1
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
        prefix=*) prefix=${prefix:-${line#prefix=}} ;;
        game=*) dir=${dir:-${line#game=}} ;;
        wine=*) wine=${wine:-${line#wine=}} ;;
        esac
    done <"$file"
}

# ---- finding the game -------------------------------------------------------------------

# The folder of GeneRally.exe inside a prefix's drive C:, whatever its capitals; one a line.
games_in() {
    [ -d "$1/drive_c" ] || return 0
    find "$1/drive_c" -maxdepth 6 -path "$1/drive_c/windows" -prune -o \
        -type f -iname GeneRally.exe -print 2>/dev/null | sed 's|/[^/]*$||'
}

# The "prefix:" of a Lutris game file, without its quotes, ~ made the home folder.
lutris_prefix() {
    p=$(sed -n 's/^ *prefix: *//p' "$1" | head -n 1 | sed "s/^['\"]//; s/['\"]\$//")
    # shellcheck disable=SC2088 # a "~/" that Lutris wrote, not one to expand here
    case $p in "~/"*) p=${HOME:-}/${p#"~/"} ;; esac
    [ -z "$p" ] || printf '%s\n' "$p"
}

# The prefixes where a player's launchers keep games: Wine's own, Lutris's (named in its
# game files), Proton's and Bottles' (the Flatpak's too).
known_prefixes() {
    data=$(data_dir)
    for p in "${HOME:-}/.wine" "${HOME:-}"/Games/*/ \
        "${HOME:-}"/.steam/steam/steamapps/compatdata/*/pfx \
        "$data"/Steam/steamapps/compatdata/*/pfx \
        "$data"/bottles/bottles/*/ \
        "${HOME:-}"/.var/app/com.usebottles.bottles/data/bottles/bottles/*/; do
        printf '%s\n' "${p%/}"
    done
    for f in "$(xdg_dir "${XDG_CONFIG_HOME:-}" .config)"/lutris/games/*.yml \
        "$data"/lutris/games/*.yml; do
        [ -f "$f" ] && lutris_prefix "$f"
    done
}

# The prefix that holds a folder: the nearest folder above it with a system.reg.
prefix_of() {
    p=$1
    while [ "$p" != / ] && [ -n "$p" ]; do
        p=$(dirname -- "$p")
        [ -f "$p/system.reg" ] && { printf '%s\n' "$p"; return 0; }
    done
    return 1
}

asking() { [ -t 0 ] && [ -t 2 ]; }

ask() {
    printf '%s' "$1" >&2
    IFS= read -r answer || fail "no answer"
}

# Sets prefix and dir from what was given, the kept settings, or a search.
find_game() {
    if [ -z "$dir" ]; then
        found=$(
            if [ -n "$prefix" ]; then printf '%s\n' "$prefix"; else known_prefixes; fi |
                while IFS= read -r p; do
                    [ -f "$p/system.reg" ] || continue
                    games_in "$p" | while IFS= read -r g; do printf '%s\t%s\n' "$p" "$g"; done
                done | awk '!seen[$0]++'
        )
        count=$(printf '%s' "$found" | grep -c .)
        searched=${prefix:-"~/.wine, Lutris's, Proton's or Bottles' prefixes"}
        if [ "$count" -eq 1 ]; then
            choice=$found
        elif [ "$count" -gt 1 ] && asking; then
            say "GeneRally.exe is in more than one place:" >&2
            printf '%s\n' "$found" | awk -F '\t' '{ printf "  %d) %s\n", NR, $2 }' >&2
            ask "Which one (1-$count)? "
            case $answer in
            '' | *[!0-9]*) fail "no such choice: $answer" ;;
            esac
            [ "$answer" -ge 1 ] && [ "$answer" -le "$count" ] || fail "no such choice: $answer"
            choice=$(printf '%s\n' "$found" | sed -n "${answer}p")
        elif [ "$count" -gt 1 ]; then
            fail "GeneRally.exe is in more than one place; give the game folder with --dir:
$(printf '%s\n' "$found" | cut -f2)"
        elif asking; then
            say "No GeneRally.exe found in $searched." >&2
            ask "The folder that holds GeneRally.exe: "
            dir=$answer
        else
            fail "no GeneRally.exe found in $searched; give the game folder with --dir (and its prefix with --prefix)"
        fi
        if [ -z "$dir" ]; then
            prefix=${choice%%	*}
            dir=${choice#*	}
        fi
    fi
    # shellcheck disable=SC2088 # a "~/" typed at the question
    case $dir in "~/"*) dir=${HOME:-}/${dir#"~/"} ;; esac
    [ -d "$dir" ] || fail "$dir: no such folder"
    dir=$(absolute_dir "$dir") || fail "cannot enter $dir"
    [ -n "$(find "$dir" -maxdepth 1 -type f -iname GeneRally.exe)" ] ||
        fail "$dir holds no GeneRally.exe; give the game folder with --dir"
    if [ -z "$prefix" ]; then
        prefix=$(prefix_of "$dir") || prefix=${WINEPREFIX:-${HOME:-}/.wine}
    fi
}

# The wine of a Bottles bottle or of a Lutris game, when the prefix is theirs.
launcher_wine() {
    runner=$(sed -n 's/^Runner: *//p' "$prefix/bottle.yml" 2>/dev/null | head -n 1)
    if [ -n "$runner" ]; then
        w=$(dirname -- "$(dirname -- "$prefix")")/runners/$runner/bin/wine
        [ -x "$w" ] && { printf '%s\n' "$w"; return 0; }
    fi
    for f in "$(xdg_dir "${XDG_CONFIG_HOME:-}" .config)"/lutris/games/*.yml \
        "$(data_dir)"/lutris/games/*.yml; do
        [ -f "$f" ] || continue
        p=$(lutris_prefix "$f")
        [ "${p%/}" = "$prefix" ] || continue
        version=$(sed -n 's/^ *version: *//p' "$f" | head -n 1)
        w=$(data_dir)/lutris/runners/wine/$version/bin/wine
        [ -n "$version" ] && [ -x "$w" ] && { printf '%s\n' "$w"; return 0; }
    done
    return 1
}

# ---- the desktop entry -------------------------------------------------------------------

# A path as one argument of an Exec line: quoted, with the characters that quoting
# reserves escaped, then escaped again as the entry's string values are, and % doubled,
# so that no path can add an argument or a field code.
exec_arg() {
    printf '"%s"\n' "$(printf '%s' "$1" | sed 's/[\\"`$]/\\&/g')" | sed 's/\\/\\\\/g; s/%/%%/g'
}
string_value() { printf '%s\n' "$1" | sed 's/\\/\\\\/g'; }

# Refuses what a line of the settings or of the entry cannot hold.
one_line() {
    case $1 in
    *[[:cntrl:]]*) fail "$2 holds a line break or another control character, which a desktop entry cannot hold: $1" ;;
    esac
}

write_file() { # DEST MODE, the contents on standard input
    mkdir -p -- "$(dirname -- "$1")" || fail "cannot make the folder of $1"
    tmp=$1.tarvik-new
    cat >"$tmp" && chmod "$2" "$tmp" && mv -f -- "$tmp" "$1" ||
        { rm -f -- "$tmp"; fail "cannot write $1"; }
}

install_tool() {
    [ -n "$exe" ] || exe=$here/tarvik.exe
    [ -f "$exe" ] || fail "no tarvik.exe at $exe (give its path as TARVIK_EXE)"
    exe=$(absolute_file "$exe") || fail "cannot find the folder of $exe"
    read_config
    find_game
    [ -f "$prefix/system.reg" ] || fail "$prefix is no Wine prefix (no system.reg there); give the game's prefix with --prefix DIR"
    prefix=$(absolute_dir "$prefix") || fail "cannot enter $prefix"
    if [ -z "$wine" ]; then
        wine=${WINE:-}
        [ -n "$wine" ] || wine=$(launcher_wine) || wine=
        case $prefix in
        */compatdata/*/pfx)
            if [ -z "$wine" ] && asking; then
                ask "Proton's wine for this prefix (STEAM/steamapps/common/Proton VERSION/files/bin/wine): "
                wine=$answer
            fi
            ;;
        esac
        [ -n "$wine" ] || wine=wine
    fi
    case $wine in
    */*) ;;
    *)
        found=$(command -v "$wine") || fail "$wine not found; install Wine or give --wine PATH"
        wine=$found
        ;;
    esac
    [ -f "$wine" ] && [ -x "$wine" ] || fail "$wine is not a program"
    wine=$(absolute_file "$wine") || fail "cannot find the folder of $wine"
    for value in "$prefix" "$dir" "$wine" "$(data_dir)"; do one_line "$value" "the path"; done

    data=$(data_dir)
    home=$data/tarvik
    entry=$data/applications/$entry_id.desktop
    if [ -f "$entry" ] && ! grep -qx 'X-Tarvik-Installed-By=tarvik-wine.sh' "$entry"; then
        fail "$entry is another program's; move it away to install"
    fi
    # Base folders that are new are the user's alone.
    (umask 077 && mkdir -p -- "$data" "$(xdg_dir "${XDG_CONFIG_HOME:-}" .config)") ||
        fail "cannot make $data"
    # The programs lie with the tool's other data rather than in ~/.local/bin: Windows
    # programs are data for Wine, not programs of this system, and the launcher stays
    # beside them so that it finds them.
    write_file "$home/tarvik.exe" 644 <"$exe"
    cli=$(dirname -- "$exe")/tarvik-cli.exe
    if [ -f "$cli" ]; then write_file "$home/tarvik-cli.exe" 644 <"$cli"; fi
    write_file "$home/tarvik-wine.sh" 755 <"$script"
    icon=
    for size in $icon_sizes; do
        png=$here/icons/${size}x$size.png
        [ -f "$png" ] || continue
        write_file "$data/icons/hicolor/${size}x$size/apps/$entry_id.png" 644 <"$png"
        icon=$entry_id
    done
    # Run again from the installed copy, which has no icons beside it, the old ones stay.
    [ -f "$data/icons/hicolor/48x48/apps/$entry_id.png" ] && icon=$entry_id
    [ -n "$icon" ] || say "$me: no icons beside this script; the menu entry has none" >&2
    {
        say "# Kept by tarvik-wine.sh --install, which changes it when run again."
        say "prefix=$prefix"
        say "game=$dir"
        say "wine=$wine"
    } | write_file "$(config_file)" 644
    {
        say "[Desktop Entry]"
        say "Type=Application"
        say "Version=1.4"
        say "Name=Tarvik Track-Reset"
        say "GenericName=GeneRally track reset"
        say "Comment=Puts a GeneRally track back into a clean state, with a button or F5 in the game"
        say "Exec=$(exec_arg "$home/tarvik-wine.sh") --installed"
        say "TryExec=$(string_value "$home/tarvik-wine.sh")"
        say "Path=$(string_value "$dir")"
        [ -z "$icon" ] || say "Icon=$icon"
        say "Keywords=GeneRally;track;records;ghost;Wine;"
        say "Terminal=false"
        say "Categories=Game;"
        say "StartupWMClass=tarvik.exe"
        say "X-Tarvik-Installed-By=tarvik-wine.sh"
    } | write_file "$entry" 644
    say "Installed Tarvik Track-Reset: the game $dir"
    say "  in the Wine prefix $prefix, run by $wine."
    say "Start it from your desktop's menu (Games, \"Tarvik Track-Reset\"), or with"
    say "  $home/tarvik-wine.sh --installed"
    say "tarvik-cli.exe lies beside it: WINEPREFIX=$prefix $wine $home/tarvik-cli.exe --help"
}

uninstall_tool() {
    data=$(data_dir)
    entry=$data/applications/$entry_id.desktop
    # Only an entry that says it is ours goes.
    if [ -f "$entry" ] && grep -qx 'X-Tarvik-Installed-By=tarvik-wine.sh' "$entry"; then
        rm -f -- "$entry"
    fi
    for size in $icon_sizes; do
        rm -f -- "$data/icons/hicolor/${size}x$size/apps/$entry_id.png"
        rmdir -- "$data/icons/hicolor/${size}x$size/apps" "$data/icons/hicolor/${size}x$size" 2>/dev/null
    done
    for name in tarvik.exe tarvik-cli.exe tarvik-wine.sh; do rm -f -- "$data/tarvik/$name"; done
    rm -f -- "$(config_file)"
    # The folders go only when nothing else is left in them: those that --install may
    # have made, up to the base folders of a new home.
    config=$(xdg_dir "${XDG_CONFIG_HOME:-}" .config)
    rmdir -- "$data/tarvik" "$data/icons/hicolor" "$data/icons" "$data/applications" \
        "$config/tarvik" "$data" "$config" 2>/dev/null
    [ "$data" != "${HOME:-}/.local/share" ] || rmdir -- "${HOME:-}/.local" 2>/dev/null
    say "Uninstalled Tarvik Track-Reset. Kept: tarvik.prf in the game folder and the"
    say "versions of your tracks (see README.txt, \"Undo: every version is kept\")."
    exit 0
}

case $mode in
install)
    install_tool
    exit 0
    ;;
uninstall) uninstall_tool ;;
installed) read_config || fail "not installed: run $me --install first" ;;
esac

# ---- starting the tool -------------------------------------------------------------------

prefix=${prefix:-${WINEPREFIX:-${HOME:-}/.wine}}
dir=${dir:-.}
wine=${wine:-${WINE:-wine}}
# Through a link (say in ~/.local/bin) the tool still lies beside the real script.
[ -n "$exe" ] || exe=$here/tarvik.exe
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
