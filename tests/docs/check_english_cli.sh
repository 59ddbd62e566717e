#!/usr/bin/env bash
# In an English locale, or with --lang en, tolvane-cli's help, every command's help and the
# command-line errors of every command contain no Chinese character.
# Usage: check_english_cli.sh TOLVANE_CLI
set -uo pipefail
cli=$1
fail=0
cjk='[\x{3000}-\x{303f}\x{3400}-\x{9fff}\x{ff00}-\x{ffef}]'

check() { # what, output
  if grep -qP "$cjk" <<<"$2"; then
    echo "Chinese in $1:"
    grep -nP "$cjk" <<<"$2" | head -5
    fail=1
  fi
}

commands=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=en_US.UTF-8 "$cli" --help | sed -nE 's/^  ([a-z][a-z-]+)( |$).*/\1/p' | sort -u)
if [ "$(wc -w <<<"$commands")" -lt 10 ]; then
  echo "the English --help lists too few commands: $commands"
  exit 1
fi
for env in "LANG=en_US.UTF-8" "LC_ALL=en_GB.UTF-8" "LANGUAGE=en LANG=zh_CN.UTF-8"; do
  check "$env --help" "$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE $env "$cli" --help 2>&1)"
done
check "--lang en --help" "$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=zh_CN.UTF-8 "$cli" --lang en --help 2>&1)"
check "no command" "$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=en_US.UTF-8 "$cli" 2>&1)"
check "unknown command" "$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=en_US.UTF-8 "$cli" no-such-command 2>&1)"
for command in $commands; do
  check "$command --help" "$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=en_US.UTF-8 "$cli" "$command" --help 2>&1)"
  check "$command --no-such-option" "$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=en_US.UTF-8 "$cli" "$command" --no-such-option 2>&1)"
  check "$command --timeout 0" "$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=en_US.UTF-8 "$cli" "$command" --timeout 0 2>&1)"
done
# Chinese stays the default.
default=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C.UTF-8 "$cli" --help 2>&1)
if ! grep -q "用法" <<<"$default"; then
  echo "--help in the C locale is not Chinese"
  fail=1
fi
exit "$fail"
