#!/usr/bin/env bash
# The bash completion of crxtools: subcommands, each subcommand's own options, directories
# after -C, files elsewhere and after --. Run as: completion_test.sh COMPLETION_SCRIPT
set -uo pipefail
script="$(realpath "$1")"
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

expect "crxtools " "extract list test --help --version"
expect "crxtools l" "list"
expect "crxtools extract --" "--directory --jobs --verbose --quiet --help --"
expect "crxtools list -" "-C --directory --json -h --help --"
expect "crxtools test -" "-j --jobs -q --quiet -h --help --"
expect "crxtools extract -C " "out other"
expect "crxtools list --directory o" "out other"
expect "crxtools extract s" "scenes.crm system.pck"
expect "crxtools extract -v -- -" "-dash.crx"
[ "$failures" -eq 0 ] && echo "completion checks passed"
exit "$((failures > 0))"
