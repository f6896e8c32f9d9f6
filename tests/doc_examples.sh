#!/usr/bin/env bash
# Runs the examples of the documents against the built program, so that none
# can drift from what the program does.
#
#   doc_examples.sh <program> <source folder> <version> [<emulator>...] -- <document>...
#
# In Markdown every fenced block has a marker on the line before it; in the
# manual every .nf block has a `.\" example...` comment line before it:
#   example             run: each `$ ` line is a command, the lines after it
#                       up to the next one its output, standard output and
#                       error together, a `...` line standing for any lines;
#                       a command with no lines after it has its output
#                       unchecked. Its status is 0, or N where the command
#                       ends in `# status N`. The commands of a block run one
#                       after another in one scratch folder, `work`, with
#                       `pim2nb0` the program, `sample.pim` and
#                       `../examples/sample.pim` the shipped sample.
#   example ci          every command of it (its lines taken apart at `&&`,
#                       the count of -j left out) is, verbatim, in a script
#                       of .ci/, which runs it.
#   example skip: WHY   not run (it installs as root, or needs Windows); the
#                       reason is shown.
# A block without a marker fails the test, and so does a package name whose
# version is not the program's.
set -uo pipefail

program=$(realpath "$1") root=$(realpath "$2") version=$3
shift 3
emulator=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  emulator+=("$1")
  shift
done
shift
[ $# -gt 0 ] || { echo "usage: doc_examples.sh PROGRAM ROOT VERSION [EMULATOR...] -- DOC..." >&2; exit 2; }

failures=0 ran=0 skipped=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pim2nb0-doc.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
{
  echo '#!/bin/sh'
  printf 'exec'
  printf ' %q' "${emulator[@]}" "$program"
  echo ' "$@"'
} >"$scratch/bin/pim2nb0"
chmod +x "$scratch/bin/pim2nb0"

fail() {
  echo "FAILED $*" >&2
  failures=$((failures + 1))
}

# Whether the lines of file $1 are those of file $2, where a line `...` of
# $2 stands for any number of lines.
matches() {
  mapfile -t GOT <"$1"
  mapfile -t WANT <"$2"
  matches_from 0 0
}

# Whether GOT from line $1 on is WANT from line $2 on.
matches_from() {
  local g=$1 w=$2 from
  for (( ; w < ${#WANT[@]}; w++, g++)); do
    if [ "${WANT[w]}" = ... ]; then
      for ((from = g; from <= ${#GOT[@]}; from++)); do
        matches_from "$from" $((w + 1)) && return 0
      done
      return 1
    fi
    [ "$g" -lt ${#GOT[@]} ] && [ "${GOT[g]}" = "${WANT[w]}" ] || return 1
  done
  [ "$g" -eq ${#GOT[@]} ]
}

# Runs the `$ ` commands of the block in file $2 (from $1), in a scratch
# folder of its own.
run_block() {
  local where=$1 block=$2
  local folder
  folder=$(mktemp -d "$scratch/block.XXXXXX")
  mkdir -p "$folder/examples" "$folder/work"
  cp "$root/examples/sample.pim" "$folder/examples/"
  cp "$root/examples/sample.pim" "$folder/work/"
  local -a commands=() outputs=()
  local line n=-1
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      n=$((n + 1))
      commands[n]=${line#'$ '}
      outputs[n]=
    elif [ $n -lt 0 ]; then
      [ -z "$line" ] || { fail "$where: a line before the first command: $line"; return; }
    else
      outputs[n]+=$line$'\n'
    fi
  done <"$block"
  [ $n -ge 0 ] || { fail "$where: no command"; return; }
  local i want_status status got want
  for ((i = 0; i <= n; i++)); do
    want_status=0
    if [[ ${commands[i]} =~ \#[[:space:]]+status[[:space:]]+([0-9]+) ]]; then
      want_status=${BASH_REMATCH[1]}
    fi
    got=$folder/got want=$folder/want
    (cd "$folder/work" && PATH="$scratch/bin:$PATH" bash -c "${commands[i]}" </dev/null >"$got" 2>&1)
    status=$?
    ran=$((ran + 1))
    if [ "$status" != "$want_status" ]; then
      fail "$where: \`${commands[i]}\` ended with status $status, not $want_status:"
      cat "$got" >&2
      return
    fi
    if [ -n "${outputs[i]}" ]; then
      printf '%s' "${outputs[i]}" | sed '${/^$/d}' >"$want"
      if ! matches "$got" "$want"; then
        fail "$where: \`${commands[i]}\` printed otherwise than shown:"
        diff "$want" "$got" >&2
        return
      fi
    fi
  done
}

# A command with its -j's count left out (CI takes the machine's), and
# the comment after it.
normalised() {
  sed -E 's/ -j( +("[^"]*"|[0-9]+))?( |$)/ -j\3/g; s/[[:space:]]{2,}#.*$//'
}

# Each command of each line of the block in file $2, taken apart at its
# `&&`s, is in a script of .ci/.
check_ci() {
  local where=$1 block=$2 line command
  local ci=$scratch/ci
  [ -f "$ci" ] || cat "$root"/.ci/* | normalised >"$ci"
  while IFS= read -r line; do
    line=${line#'$ '}
    [[ -z $line || $line == '#'* ]] && continue
    while IFS= read -r command; do
      command=${command#"${command%%[![:space:]]*}"}
      [ -z "$command" ] || grep -qF -- "$command" "$ci" ||
        fail "$where: no script of .ci runs \`$command\`"
    done < <(printf '%s\n' "$line" | normalised | sed 's/ && /\n/g')
  done <"$block"
}

# One block: its marker $2, its text in file $3, found at $1.
handle() {
  local where=$1 marker=$2 block=$3
  case $marker in
    example) run_block "$where" "$block" ;;
    'example ci') check_ci "$where" "$block" ;;
    'example skip: '?*)
      echo "skipped $where: ${marker#example skip: }"
      skipped=$((skipped + 1))
      ;;
    'example unmarked') ;;
    *) fail "$where: unknown marker '$marker'" ;;
  esac
}

for document in "$@"; do
  path=$root/$document
  [ -f "$path" ] || { fail "$document: not there"; continue; }
  while IFS= read -r name; do
    [ "$name" = "$version" ] || fail "$document: a package of version $name, not $version"
  done < <(grep -oE 'pim2nb0[-_][0-9]+\.[0-9]+\.[0-9]+[-_]' "$path" | sed -E 's/^pim2nb0[-_]//; s/[-_]$//')
  block=$scratch/block
  inside='' start=0 number=0
  if [[ $document == *.md ]]; then
    open='^[[:space:]]*```' close='^[[:space:]]*```[[:space:]]*$'
    marker_line='^<!-- (.*) -->$'
  else
    open='^\.nf$' close='^\.fi$'
    marker_line='^\.\\" (example.*)$'
  fi
  pending=
  while IFS= read -r line; do
    number=$((number + 1))
    if [ -n "$inside" ]; then
      if [[ $line =~ $close ]]; then
        handle "$document:$start" "$inside" "$block"
        inside=
      else
        if [[ $document != *.md ]]; then
          line=${line//\\-/-}
          line=${line//\\e/\\}
          line=${line//\\&/}
        fi
        printf '%s\n' "$line" >>"$block"
      fi
      continue
    fi
    if [[ $line =~ $open ]]; then
      start=$number
      if [ -z "$pending" ]; then
        fail "$document:$number: an example without a marker (example, example ci or example skip: WHY)"
        pending='example unmarked'
      fi
      inside=$pending
      pending=
      : >"$block"
      continue
    fi
    if [[ $line =~ $marker_line && ${BASH_REMATCH[1]} == example* ]]; then
      pending=${BASH_REMATCH[1]}
    elif [[ $document == *.md || ! $line =~ ^\.(RS|PP) ]]; then
      pending=
    fi
  done <"$path"
  [ -z "$inside" ] || fail "$document:$start: a block that never ends"
done

echo "$ran commands run, $skipped blocks skipped, $failures failures"
[ "$failures" -eq 0 ]
