# Bash completion for tarvik-cli: its commands, each command's options, a file after
# --files-from, the words for a version after --to, and tracks (.trk files in any case)
# and folders. Load it with
#   source tarvik-cli.bash
# or copy it to ~/.local/share/bash-completion/completions/tarvik-cli.

_tarvik_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev="" command="" ended="" word i
    # "--files-from=FILE" comes in three words: bash breaks words at "=".
    ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    [[ $prev == = && COMP_CWORD -gt 2 ]] && prev=${COMP_WORDS[COMP_CWORD - 2]}
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -- ]]; then
            ended=1
        elif [[ -z $command && $word != -* ]]; then
            command=$word
        fi
    done
    # The commands and their options as src/cli/command_table.cpp has them; a unit test
    # (cli_arguments_test.cpp) holds the two together.
    local commands="info reset restore-ghost undo history restore prune help" options
    case $command in
    "")
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
        ;;
    help)
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
        ;;
    info) options="--json --quiet -r --recursive --files-from -0 --null" ;;
    reset) options="--dry-run --no-ghost --backup --json --quiet -r --recursive --files-from -0 --null" ;;
    restore-ghost) options="--force --dry-run --backup --json --quiet -r --recursive --files-from -0 --null" ;;
    undo) options="--dry-run --backup --json --quiet -r --recursive --files-from -0 --null" ;;
    history) options="--json --quiet -r --recursive --files-from -0 --null" ;;
    restore) options="--to --dry-run --json --quiet -r --recursive --files-from -0 --null" ;;
    prune) options="--dry-run --json" ;;
    *) return ;;
    esac
    if [[ -z $ended && $prev == --to ]]; then
        # A version: the start of a name that history shows, or one of these words.
        mapfile -t COMPREPLY < <(compgen -W "newest first" -- "$cur")
        return
    fi
    if [[ -z $ended && $prev == --files-from ]]; then
        # A list of tracks: any file, or - for standard input.
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
        return
    fi
    if [[ -z $ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --help --" -- "$cur")
        return
    fi
    # prune works on the store of versions alone.
    if [[ $command == prune ]]; then
        COMPREPLY=()
        return
    fi
    local name
    COMPREPLY=()
    while IFS= read -r name; do
        if [[ -d $name || ${name,,} == *.trk ]]; then
            COMPREPLY+=("$name")
        fi
    done < <(compgen -f -- "$cur")
    # Folders get their slash and no blank after them, names their quoting.
    compopt -o filenames 2>/dev/null
}
complete -F _tarvik_cli tarvik-cli
