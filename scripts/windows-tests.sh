#!/usr/bin/env bash
# Cross-builds velmar-cli and the tests for 64-bit Windows with mingw-w64 and
# runs them under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows
export WINEDEBUG=-all
# A wine server started by ctest would hold ctest's output open: start it first.
wineserver -p >/dev/null 2>&1 </dev/null &
wine cmd /c exit >/dev/null 2>&1
status=0
# velmar-cli.exe on the simulated machine prints what the Linux build prints
# (the fixtures the Linux CLI tests compare with), in CR LF lines.
for command in discover scan; do
  wine build/windows/app/velmar-cli.exe --simulate $command | tr -d '\r' |
    diff -u "tests/fixtures/${command}_builtin.txt" - || { echo "velmar-cli.exe --simulate $command differs" >&2; status=1; }
done
ctest --preset windows || status=1
wineserver -k >/dev/null 2>&1 || true
exit $status
