#!/usr/bin/env bash
# The bash completion of crxtools: subcommands, each subcommand's own options, directories
# after -C, files elsewhere and after --. The subcommands and options it must offer are read
# from crxtools' own --help, so that an option added to the tool and not to the script fails.
# Run as: completion_test.sh COMPLETION_SCRIPT CRXTOOLS
set -uo pipefail
script="$(realpath "$1")"
crxtools="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/other"
touch "$work/scenes.crm" "$work/system.pck" "$work/-dash.crx"
cd "$work" || exit 1
# shellcheck source=/dev/null
. "$script"

failures=0
# expect "WORDS..." EXPECTED: completing the last word of WORDS offers exactly EXPECTED.
expect() {
  local line="$1" expected="$2"
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _crxtools
  local got
  got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
  expected="$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')"
  if [[ $got != "$expected" ]]; then
    echo "FAILED: '$line' offered '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

# help_section [SUBCOMMAND] HEADING: the first word of each line of HEADING's section of the
# help, each of its comma-separated forms on its own ("-C,--directory DIR" gives -C and
# --directory), and for a subcommand "--" when its usage line has it.
help_section() {
  local heading="${*: -1}" help
  help="$("$crxtools" "${@:1:$#-1}" --help)" || return 1
  awk -v heading="$heading:" '$0 == heading { on = 1; next } /^$/ { on = 0 } on { print $1 }' \
    <<<"$help" | tr ',' '\n'
  if (($# > 1)) && [[ $heading == Options ]] && grep -q '^usage: .*\[--\]' <<<"$help"; then
    echo --
  fi
}

subcommands="$(help_section Subcommands | tr '\n' ' ')"
if [[ -z ${subcommands// /} ]]; then
  echo "FAILED: no subcommands in 'crxtools --help'" >&2
  exit 1
fi
# Before the subcommand: the subcommands and the long options.
expect "crxtools " "$subcommands $(help_section Options | grep -- '^--' | tr '\n' ' ')"
expect "crxtools l" "list"
for subcommand in $subcommands; do
  options="$(help_section "$subcommand" Options | tr '\n' ' ')"
  if [[ $options != *--help* ]]; then
    echo "FAILED: no options in 'crxtools $subcommand --help'" >&2
    failures=$((failures + 1))
  fi
  expect "crxtools $subcommand -" "$options"
  expect "crxtools $subcommand --" "$(tr ' ' '\n' <<<"$options" | grep -- '^--' | tr '\n' ' ')"
done
expect "crxtools extract -C " "out other"
expect "crxtools extract --format " "png bmp"
expect "crxtools test --format p" "png"
expect "crxtools list --directory o" "out other"
expect "crxtools extract s" "scenes.crm system.pck"
expect "crxtools extract -v -- -" "-dash.crx"
[ "$failures" -eq 0 ] && echo "completion checks passed"
exit "$((failures > 0))"
