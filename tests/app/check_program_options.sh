#!/bin/sh
# Every program velmar ships or builds answers --help with its usage on
# standard output and exit 0, and a bad argument with a message on standard
# error, nothing on standard output and exit 2; no exception ever reaches the
# user.
#   check_program_options.sh PROGRAM...
# Each program is run with the rows of the table below that name it ("*": all).
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The window opens on no display.
export QT_QPA_PLATFORM=offscreen

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for program in "$@"; do
  name=${program##*/}
  # program | expected status | arguments (words split at spaces)
  while IFS='|' read -r who status arguments; do
    [ "$who" = "*" ] || [ "$who" = "$name" ] || continue
    before=$failures
    # shellcheck disable=SC2086  # the table's arguments are words
    timeout 60 "$program" $arguments > out.txt 2> err.txt < /dev/null
    got=$?
    shown="$name $arguments"
    [ "$got" -eq "$status" ] || fail "$shown: exit status $got, not $status"
    grep -q "terminate called\|Aborted\|core dumped" out.txt err.txt && fail "$shown: an uncaught exception"
    if [ "$status" -eq 0 ]; then
      grep -qi "usage" out.txt || fail "$shown: no usage on standard output"
    else
      [ -s err.txt ] || fail "$shown: no message on standard error"
      [ -s out.txt ] && fail "$shown: standard output is not empty"
    fi
    if [ "$failures" -eq "$before" ]; then
      echo "ok: $shown (exit $got)"
    else
      sed 's/^/  out: /' out.txt | head -5
      sed 's/^/  err: /' err.txt | head -5
    fi
  done <<TABLE
*|0|--help
*|2|--bogus-option
velmar-cli|2|--simulate scan --bogus-option
velmar-cli|2|--simulate report --jobs x
velmar|2|--simulate --trace
velmar-window-stall|2|--runs x
velmar-window-stall|2|--runs
velmar-window-stall|2|/no/such/scenario.json
velmar-window-stall|2|one.json two.json
velmar-bench|2|--startup-child=x
velmar-fuzz-seeds|2|
velmar-io|2|extra
TABLE
done
[ "$failures" -eq 0 ]
