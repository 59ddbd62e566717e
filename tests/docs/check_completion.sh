#!/usr/bin/env bash
# The completion offers every command tolvane-cli's --help lists and every option of its own
# help, and completes commands, options and option values as a user types them.
# Usage: check_completion.sh COMPLETION_FILE TOLVANE_CLI
set -uo pipefail
export LC_ALL=C
completion=$1
cli=$2
fail=0

# Every command of the usage text is offered.
commands=$("$cli" --help 2>&1 | sed -nE 's/^  ([a-z][a-z-]+)( |$).*/\1/p' | sort -u)
offered=$(bash -c "source '$completion' 2>/dev/null; echo \$_tolvane_cli_commands" | tr ' ' '\n' |
  sed '/^$/d' | sort -u)
missing=$(comm -23 <(echo "$commands") <(echo "$offered"))
if [ -n "$missing" ]; then
  echo "not offered by the completion: $missing"
  fail=1
fi

# Every option of a command's own help lines (COMMAND --help, up to the notes shared by all
# commands) is offered after that command.
for command in $commands; do
  own=$("$cli" "$command" --help 2>&1 | sed -n '2,/^  N: /p' | sed '$d' |
    grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u)
  offered=$(bash -c "source '$completion' 2>/dev/null; _tolvane_cli_options '$command'" |
    tr ' ' '\n' | sed '/^$/d' | sort -u)
  missing=$(comm -23 <(echo "$own") <(echo "$offered") | sed '/^$/d')
  if [ -n "$missing" ]; then
    echo "not offered after $command:" $missing
    fail=1
  fi
done

main=/usr/share/bash-completion/bash_completion
if [ ! -r "$main" ]; then
  echo "bash-completion is not installed; skipping the completion runs"
  [ "$fail" = 0 ] && exit 77
  exit 1
fi

# complete LINE: what the completion offers for the last word of LINE.
complete_line() {
  bash -c '
    source "$1"; source "$2"
    read -ra COMP_WORDS <<<"$3"
    [[ $3 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$3; COMP_POINT=${#3}
    _tolvane_cli tolvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
  ' _ "$main" "$completion" "$1"
}
expect() {
  local got
  got=$(complete_line "$1")
  if [ "$got" != "$2" ]; then
    echo "completing '$1': got '$got', expected '$2'"
    fail=1
  fi
}
expect "tolvane-cli fl" "flash-password flash-read flash-reset flash-restart flash-write fleet "
expect "tolvane-cli --from 127.0.0.1 se" "search "
expect "tolvane-cli search --format " "csv json text "
expect "tolvane-cli flash-write --block 1" "1024 128 "
expect "tolvane-cli table-upload 1.2.3.4 1 t.par --re" "--renumber "
expect "tolvane-cli fleet plan.csv --j" "--jobs "
exit $fail
