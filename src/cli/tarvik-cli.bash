# Bash completion for tarvik-cli: its commands, each command's options, and tracks (.trk
# files in any case) and folders. Load it with
#   source tarvik-cli.bash
# or copy it to ~/.local/share/bash-completion/completions/tarvik-cli.

_tarvik_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} command="" ended="" word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -- ]]; then
            ended=1
        elif [[ -z $command && $word != -* ]]; then
            command=$word
        fi
    done
    local commands="info reset restore-ghost undo help" options
    case $command in
    "")
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
        ;;
    help)
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
        ;;
    info) options="--json --quiet --help" ;;
    reset) options="--dry-run --no-ghost --backup --json --quiet --help --" ;;
    restore-ghost) options="--force --dry-run --backup --json --quiet --help --" ;;
    undo) options="--dry-run --backup --json --quiet --help --" ;;
    *) return ;;
    esac
    if [[ -z $ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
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
