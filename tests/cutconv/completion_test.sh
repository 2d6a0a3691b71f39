#!/usr/bin/env bash
# The bash completion offers for each command exactly the options that the
# command's help lists (the help is made from the option table).
#
#   completion_test.sh CUTCONV COMPLETION_FILE
set -u
CUTCONV=$1
# shellcheck disable=SC1090
source "$2"
status=0
for command in info decode encode rotate; do
  listed=$("$CUTCONV" help "$command" | grep -oE '^ {2,6}(-[A-Za-z0-9], )?--[a-z-]+' | sed 's/^ *//; s/,//' |
           tr ' ' '\n' | sort -u)
  COMP_WORDS=(cutconv "$command" -); COMP_CWORD=2
  _cutconv
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u)
  if [ "$listed" != "$offered" ]; then
    echo "FAIL $command: the completion differs from the help (< help, > completion):"
    diff <(echo "$listed") <(echo "$offered")
    status=1
  else
    echo "ok   $command: $(echo "$listed" | wc -l) options"
  fi
done
exit $status
