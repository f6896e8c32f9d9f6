#!/usr/bin/env bash
# One shell's completion, asked for the completions of a few prefixes in a
# scratch folder: the bash one sourced as bash-completion sources it, or the
# fish or zsh one beside it, in that shell.
# Usage: completion_test.sh <pim2nb0.bash> <pim2nb0 program> bash|fish|zsh
# Ends with status 77, skipped, where that shell is not installed.
set -u
shell=$3
completion=$(realpath "$1")
program=$(realpath "$2")
# shellcheck source=/dev/null
source "$completion"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p out/deeper outer "with blank"
touch image.pim OTHER.PIM notes.txt part1.nb0 "a b.pim" $'new\nline.pim' .hidden.pim

failures=0
# Completes the last of the words given, as bash does at the end of that line.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _pim2nb0 pim2nb0 "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
}

# expect "<the completions, sorted, one blank between>" <words of the command line>...
expect() {
    local expected=$1
    shift
    complete_line "$@"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    if [[ $got != "$expected" ]]; then
        echo "FAILED: [$*]: expected [$expected], got [$got]"
        failures=$((failures + 1))
    fi
}

# offers <word> <words of the command line>...: the word is among the completions.
offers() {
    local word=$1
    shift
    complete_line "$@"
    if [[ " ${COMPREPLY[*]} " != *" $word "* ]]; then
        echo "FAILED: [$*]: no [$word] in [${COMPREPLY[*]}]"
        failures=$((failures + 1))
    fi
}

# names "<completions, sorted, each ended by |>" <words...>: names whole,
# blanks and newlines in them included.
names() {
    local expected=$1
    shift
    complete_line "$@"
    local got=""
    if ((${#COMPREPLY[@]} > 0)); then
        got=$(printf '%s\0' "${COMPREPLY[@]}" | LC_ALL=C sort -z | tr '\0' '|')
    fi
    if [[ $got != "$expected" ]]; then
        echo "FAILED: [$*]: expected [$expected], got [$got]"
        failures=$((failures + 1))
    fi
}

if [[ $shell == bash ]]; then
    expect "--verify --version" pim2nb0 --ve
    expect "--output" pim2nb0 --o
    expect "--quiet" pim2nb0 --dir out --q
    expect "--parts" pim2nb0 --pa
    expect "1 2 3 4 5" pim2nb0 --parts ""
    expect "1,3,2 1,3,4 1,3,5" pim2nb0 -p 1,3,
    expect "3,1,2 3,1,4 3,1,5" pim2nb0 --parts = 3,1,
    expect "out outer" pim2nb0 --dir o
    expect "out outer" pim2nb0 --dir = o
    expect "out/deeper" pim2nb0 -d out/
    names "OTHER.PIM|a b.pim|image.pim|new"$'\n'"line.pim|out|outer|with blank|" pim2nb0 ""
    expect "image.pim" pim2nb0 --verify i
    names "new"$'\n'"line.pim|" pim2nb0 --list n
    expect "notes.txt" pim2nb0 --list no
    names "new"$'\n'"line.pim|notes.txt|" pim2nb0 -d out -o n
    expect ".hidden.pim" pim2nb0 .

    # Names with blanks and newlines whole, however the word typed quotes them.
    names "new"$'\n'"line.pim|" pim2nb0 ne
    names "a b.pim|" pim2nb0 'a\ '
    names "a b.pim|" pim2nb0 '"a b'
    names "a b.pim|" pim2nb0 "'a b"
    names "new"$'\n'"line.pim|" pim2nb0 "\$'new\\nl"
    names "with blank|" pim2nb0 --dir 'with\ '
    names "with blank|" pim2nb0 --dir=with
    names "a b.pim|" pim2nb0 --dir out -o "a"

    # Nothing after the image, /b or "--" but the image itself.
    names "" pim2nb0 image.pim -
    names "" pim2nb0 image.pim ""
    names "" pim2nb0 -xdd.pim --
    names "" pim2nb0 image.pim -lq
    names "" pim2nb0 /b -
    names "" pim2nb0 --dir out /b ""
    names "" pim2nb0 --dir = out /B --q
    names "" pim2nb0 - -
    names "" pim2nb0 -- -
    names "" pim2nb0 -- image.pim ""
    names "image.pim|" pim2nb0 --json -- i
    names "OTHER.PIM|a b.pim|image.pim|new"$'\n'"line.pim|out|outer|with blank|" pim2nb0 -- ""
    offers --json pim2nb0 /l --j
    offers --dir pim2nb0 -q -p 1 --d

    # Short options together, and values attached.
    expect "out outer" pim2nb0 -qd o
    expect "1,3,2 1,3,4 1,3,5" pim2nb0 -lp 1,3,
    names "new"$'\n'"line.pim|notes.txt|" pim2nb0 -qdout -o n
    offers --json pim2nb0 -lq --j
    offers --verify pim2nb0 -qdout --ver
    offers --json pim2nb0 -qd out --j
    names "" pim2nb0 -qdout /b ""
    # As the first word, a file of that name is the image, and nothing follows.
    touch -- -lq
    names "" pim2nb0 -lq --j
    rm -- -lq

    # The switches as whole words only: typed in full, each completes alone, and
    # "/" offers the root's entries alone, never a bare b, l or ?.
    for switch in /b /B /l /L /?; do
        names "$switch|" pim2nb0 "$switch"
        names "$switch|" pim2nb0 --dir out "$switch"
    done
    complete_line pim2nb0 /
    for entry in "${COMPREPLY[@]}"; do
        case $entry in
            /b | /B | /l | /L | /\? | b | B | l | L | \?)
                echo "FAILED: [pim2nb0 /]: offers [$entry] beside the root's entries"
                failures=$((failures + 1))
                ;;
        esac
    done

    # Every spelling that --help shows completes from "-".
    COMP_WORDS=(pim2nb0 -)
    COMP_CWORD=1
    COMPREPLY=()
    _pim2nb0 pim2nb0 - pim2nb0
    offered=" ${COMPREPLY[*]} "
    for spelling in $("$program" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
        if [[ $offered != *" $spelling "* ]]; then
            echo "FAILED: --help shows $spelling, which does not complete"
            failures=$((failures + 1))
        fi
    done
fi

# fish, as it completes a line: each completion escaped, as it would insert it.
completions_dir=$(dirname "$completion")
fish_completes() {
    local expected=$1 line=$2 got
    got=$(fish -c 'source $argv[1]; complete --escape -C $argv[2]' "$completions_dir/pim2nb0.fish" \
        "$line" | cut -f1 | LC_ALL=C sort | paste -sd ' ')
    if [[ $got != "$expected" ]]; then
        echo "FAILED: fish [$line]: expected [$expected], got [$got]"
        failures=$((failures + 1))
    fi
}
if [[ $shell == fish ]]; then
    if ! command -v fish >/dev/null; then
        echo "Skipped: fish is not installed"
        exit 77
    fi
    fish_completes "--verify --version" "pim2nb0 --ve"
    fish_completes "new\\nline.pim notes.txt" "pim2nb0 n"
    fish_completes "a\\ b.pim" "pim2nb0 --dir out -o a"
    fish_completes "out/ outer/" "pim2nb0 --dir o"
    fish_completes "with\\ blank/" "pim2nb0 --dir w"
    fish_completes "1,3,2 1,3,4 1,3,5" "pim2nb0 -p 1,3,"
    fish_completes "" "pim2nb0 image.pim -"
    fish_completes "" "pim2nb0 image.pim "
    fish_completes "" "pim2nb0 /b --"
    fish_completes "" "pim2nb0 --dir out /b "
    fish_completes "" "pim2nb0 -- -"
    fish_completes "" "pim2nb0 -- image.pim "
    fish_completes "--json" "pim2nb0 /l --j"
    fish_completes "--json" "pim2nb0 -lq --j"
    fish_completes "out/ outer/" "pim2nb0 -qd o"
    fish_completes "" "pim2nb0 -qdout /b "
    fish_completes "/b /bin/ /boot/" "pim2nb0 /b"
fi

# zsh, in a terminal of its own: what it lists for each line, up to a mark
# echoed after it, with the terminal's escapes taken out. Nothing is typed
# ahead: each line once the prompt is back and the line editor reads, the
# next keys once the tab's listing has ended with its own mark; else the
# terminal or the line editor may take them in another order, however fast
# the machine.
zsh_lists() {
    zsh -f -c '
        zmodload zsh/zpty
        zpty -b z zsh -f -i
        zpty -w z "PS1=\"> \"; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u
            zstyle \":completion:*\" list-prompt \"\"; zstyle \":completion:*\" menu no
            list_and_mark() { zle list-choices; print -rn -- LISTED\$((6*7)) >/dev/tty; }
            zle -N list_and_mark; bindkey \"^I\" list_and_mark; echo READY\$((6*7))"
        zpty -r z junk "*READY42*> *"
        shift
        n=0
        for line in "$@"; do
            n=$((n + 1))
            zpty -w -n z "$line"$'"'"'\t'"'"'
            zpty -r z listing "*LISTED42*"
            zpty -w z $'"'"'\C-u'"'"'"echo MARK\$(($n * 1000))"
            zpty -r z out "*MARK$((n * 1000))*> *"
            print -r -- "== $line"
            print -r -- "$listing$out"
        done
        zpty -d z' zsh "$@" | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r'
}
if [[ $shell == zsh ]]; then
    if ! command -v zsh >/dev/null; then
        echo "Skipped: zsh is not installed"
        exit 77
    fi
    listed=$(zsh_lists "$completions_dir" "pim2nb0 image.pim " "pim2nb0 /b -" "pim2nb0 -- " \
        "pim2nb0 --dir o" "pim2nb0 ne" "pim2nb0 /" "pim2nb0 --ve" "pim2nb0 /l " "pim2nb0 /L --j" \
        "pim2nb0 -- /l " "pim2nb0 -qd o")
    # Each line's listing: what zsh showed between the line and the mark.
    zsh_shows() {
        local line=$1
        awk -v line="== $line" '$0 == line { on = 1; next } /^== / { on = 0 } on' <<<"$listed"
    }
    zsh_expect() {
        local line=$1 pattern=$2 wanted=$3
        if zsh_shows "$line" | grep -qE -- "$pattern"; then
            [[ $wanted == yes ]] && return
        else
            [[ $wanted == no ]] && return
        fi
        echo "FAILED: zsh [$line]: [$pattern] $([[ $wanted == yes ]] && echo "not shown" || echo "shown")"
        echo "$listed"
        failures=$((failures + 1))
    }
    # (The line typed shows too, at the end of the listing.)
    zsh_expect "pim2nb0 image.pim " "OTHER\.PIM|-- build|-- print" no
    zsh_expect "pim2nb0 /b -" "--json|-- print" no
    zsh_expect "pim2nb0 -- " "OTHER\.PIM" yes
    zsh_expect "pim2nb0 -- " "-- build|--list" no
    zsh_expect "pim2nb0 --dir o" "outer/" yes
    zsh_expect "pim2nb0 --dir o" "notes" no
    zsh_expect "pim2nb0 -qd o" "outer/" yes
    zsh_expect "pim2nb0 -qd o" "notes" no
    zsh_expect "pim2nb0 ne" "new\\$'\\\\n'line\.pim" yes
    zsh_expect "pim2nb0 /" "^/B +/b +-- build" yes
    zsh_expect "pim2nb0 --ve" "--verify" yes
    zsh_expect "pim2nb0 /l " "OTHER\.PIM" yes
    zsh_expect "pim2nb0 /L --j" "--json" yes
    zsh_expect "pim2nb0 -- /l " "OTHER\.PIM|-- print" no
fi

if ((failures > 0)); then
    exit 1
fi
echo "all completions as expected"
