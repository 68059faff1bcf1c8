# Bash completion for tarvik-wine.sh: its options, folders after --prefix and --dir, a
# program after --wine, and tarvik.exe. Load it with
#   source tarvik-wine.bash
# or copy it to ~/.local/share/bash-completion/completions/tarvik-wine.sh.

_tarvik_wine() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev="" ended="" name i
    ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--prefix=DIR" comes in three words: bash breaks words at "=".
    [[ $prev == = && COMP_CWORD -gt 2 ]] && prev=${COMP_WORDS[COMP_CWORD - 2]}
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && ended=1
    done
    if [[ -z $ended ]]; then
        case $prev in
        -p | --prefix | -d | --dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
        -w | --wine)
            # A path to Wine's program, or a name that PATH finds.
            mapfile -t COMPREPLY < <(compgen -f -- "$cur"; [[ $cur == */* ]] || compgen -c -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
        esac
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "-p --prefix -d --dir -w --wine -h --help --install --installed --uninstall --" -- "$cur")
            return
        fi
    fi
    # TARVIK_EXE: tarvik.exe, or a folder on the way to it.
    COMPREPLY=()
    while IFS= read -r name; do
        if [[ -d $name || ${name,,} == *.exe ]]; then
            COMPREPLY+=("$name")
        fi
    done < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
}
complete -F _tarvik_wine tarvik-wine.sh tarvik-wine
