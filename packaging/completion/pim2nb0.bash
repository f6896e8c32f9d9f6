# bash completion for pim2nb0: every option, slot numbers for --parts,
# folders for --dir, images (.pim files first, else any file) and /b.

_pim2nb0_slots() {
    # The slots not yet in the list being typed, each after the list so far.
    local typed=$1 before="" n
    [[ $typed == *,* ]] && before=${typed%,*},
    for n in 1 2 3 4 5; do
        [[ ,$before != *,$n,* ]] && COMPREPLY+=("$before$n")
    done
    compopt -o nospace 2>/dev/null
}

_pim2nb0() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # "--dir=out" comes as three words where '=' breaks words: "--dir" "=" "out".
    if [[ $cur == = ]]; then
        cur=""
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi

    case $prev in
        -d | --dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        -p | --parts)
            _pim2nb0_slots "$cur"
            return
            ;;
        -o | --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--list -l --verify --json --quiet -q --dir -d
            --parts -p --output -o --help -h --version --no-wait - --" -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -X '!*.[pP][iI][mM]' -- "$cur"; compgen -d -- "$cur")
    if ((${#COMPREPLY[@]} == 0)); then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    local word
    for word in /b /l /?; do
        [[ $word == "$cur"* && -n $cur ]] && COMPREPLY+=("$word")
    done
}

complete -F _pim2nb0 pim2nb0
