#!/usr/bin/env bash
# The bash completion, sourced as bash-completion sources it, asked for the
# completions of a few prefixes in a scratch folder.
# Usage: completion_test.sh <pim2nb0.bash> <pim2nb0 program>
set -u
completion=$(realpath "$1")
program=$(realpath "$2")
# shellcheck source=/dev/null
source "$completion"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p out/deeper outer
touch image.pim OTHER.PIM notes.txt part1.nb0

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
expect "OTHER.PIM image.pim out outer" pim2nb0 ""
expect "image.pim" pim2nb0 --verify i
expect "notes.txt" pim2nb0 --list n
expect "notes.txt" pim2nb0 -d out -o n
offers /b pim2nb0 /b
offers /b pim2nb0 --dir out /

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

if ((failures > 0)); then
    exit 1
fi
echo "all completions as expected"
