# bash completion for pim2nb0: every option, slot numbers for --parts,
# folders for --dir, images (.pim files first, else any file) and /b.
# Options only where they may stand: not after the image, /b or "--".
# Short options go together, as in -qd out: the value of the last letter
# follows, and one attached to it (-dout) is the value itself.

_pim2nb0_slots() {
    # The slots not yet in the list being typed, each after the list so far.
    local typed=$1 before="" n
    [[ $typed == *,* ]] && before=${typed%,*},
    for n in 1 2 3 4 5; do
        [[ ,$before != *,$n,* ]] && COMPREPLY+=("$before$n")
    done
    compopt -o nospace 2>/dev/null
}

# The word as typed, its quotes and backslashes taken away: 'a b, "a b,
# a\ b and $'a\nb name the same file as the shell will pass it.
_pim2nb0_dequote() {
    local word=$1 plain="" i c
    case $word in
        \$\'*)
            word=${word#\$\'}
            printf -v plain '%b' "${word%\'}"
            ;;
        \'*)
            word=${word#\'}
            plain=${word%\'}
            ;;
        *)
            [[ $word == \"* ]] && word=${word#\"} && word=${word%\"}
            for ((i = 0; i < ${#word}; i++)); do
                c=${word:i:1}
                if [[ $c == \\ ]] && ((i + 1 < ${#word})); then
                    i=$((i + 1))
                    c=${word:i:1}
                fi
                plain+=$c
            done
            ;;
    esac
    printf '%s' "$plain"
}

# Adds the names that begin with the typed word $2, each whole, whatever it
# holds (blanks, newlines): of folders alone ($1 = folders), of .pim files
# and folders (images), or of anything (files). Hidden names only once a dot
# is typed, and a leading ~/ stays as typed.
_pim2nb0_names() {
    local kind=$1 typed home="" name shown
    typed=$(_pim2nb0_dequote "$2")
    if [[ $typed == "~/"* ]]; then
        home="~/"
        typed=$HOME/${typed#"~/"}
    fi
    local options
    options=$(shopt -p nullglob)
    shopt -s nullglob
    for name in "$typed"*; do
        case $kind in
            folders) [[ -d $name ]] || continue ;;
            images) [[ -d $name || $name == *.[pP][iI][mM] ]] || continue ;;
        esac
        shown=$name
        [[ -n $home ]] && shown=$home${name#"$HOME/"}
        COMPREPLY+=("$shown")
    done
    eval "$options"
    compopt -o filenames 2>/dev/null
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

    # The letter that ends short options together, as -qd, takes the value.
    [[ $prev =~ ^-[lqh]+[dpo]$ ]] && prev=-${prev: -1}
    case $prev in
        -d | --dir)
            _pim2nb0_names folders "$cur"
            return
            ;;
        -p | --parts)
            _pim2nb0_slots "$cur"
            return
            ;;
        -o | --output)
            _pim2nb0_names files "$cur"
            return
            ;;
    esac

    # Where the words before this one leave the line: among the options, at
    # the image after "--", or past the image or /b, where nothing is asked.
    # Only an option's own spelling as the first word starts the options.
    local spellings=" --list -l /l /L --verify --json --dir -d --parts -p --output -o
        --quiet -q --help -h /? --version --no-wait "
    local at=options i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $at == image ]]; then
            at=done
            break
        fi
        # Short options together, options but as a first word that names a
        # file, which is the image then.
        if [[ ${#word} -gt 2 && $word =~ ^-[lqh]*([lqh]|[dpo].*)$ ]] &&
            { ((i > 1)) || [[ ! -e $word ]]; }; then
            [[ $word =~ ^-[lqh]+[dpo]$ ]] && i=$((i + 1))
            continue
        fi
        case $word in
            -d | --dir | -p | --parts | -o | --output)
                i=$((i + 1))
                [[ ${COMP_WORDS[i]} == = ]] && i=$((i + 1))
                ;;
            --) at=image ;;
            --dir=* | --parts=* | --output=*) ;;
            *)
                # Past the options: the image or /b, and an unknown option
                # (a usage error) only once the options have begun.
                [[ $spellings == *" $word "* ]] && continue
                if ((i == 1)) || [[ $word != -?* ]]; then
                    at=done
                    break
                fi
                ;;
        esac
    done

    case $at in
        done) return ;;
        options)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--list -l --verify --json --quiet -q
                    --dir -d --parts -p --output -o --help -h --version --no-wait - --" -- "$cur")
                return
            fi
            # The switches as whole words only, never beside the names of a
            # folder, where only the part after the last '/' would show.
            case $cur in
                /b | /B | /l | /L | /\?)
                    COMPREPLY=("$cur")
                    return
                    ;;
            esac
            ;;
    esac
    _pim2nb0_names images "$cur"
    if ((${#COMPREPLY[@]} == 0)); then
        _pim2nb0_names files "$cur"
    fi
}

complete -F _pim2nb0 pim2nb0
