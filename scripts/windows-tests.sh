#!/usr/bin/env bash
# Cross-builds velmar-cli, the window velmar.exe and the tests for 64-bit
# Windows with mingw-w64 and runs them under wine; the window's test drives
# velmar.exe on a virtual X server (xvfb-run). Leaves the zip users copy,
# build/windows/velmar-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows
status=0
# Both programs are self-contained: they import the system's own DLLs only.
for program in build/windows/app/velmar-cli.exe build/windows/app/velmar.exe; do
  others=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' |
    grep -vxE '(kernel32|user32|gdi32|comctl32|ole32|shell32|setupapi|cfgmgr32|advapi32|msvcrt)\.dll' || true)
  [ -z "$others" ] || { echo "$program imports more than system DLLs: $others" >&2; status=1; }
done
# The window asks Windows for administrator rights as it starts (its manifest).
grep -q 'level="requireAdministrator"' build/windows/app/velmar.exe ||
  { echo "velmar.exe does not ask for administrator rights" >&2; status=1; }
# velmar-cli.exe runs with the rights it is started with.
{ grep -q 'level="asInvoker"' build/windows/app/velmar-cli.exe && ! grep -q 'requireAdministrator' build/windows/app/velmar-cli.exe; } ||
  { echo "velmar-cli.exe does not run with the rights it is started with (asInvoker)" >&2; status=1; }
# Both are drawn and laid out at each monitor's DPI.
for program in build/windows/app/velmar.exe build/windows/app/velmar-cli.exe; do
  grep -q 'PerMonitorV2' "$program" && grep -q 'true/pm' "$program" ||
    { echo "$program does not declare per-monitor DPI awareness" >&2; status=1; }
done
# The zip users copy to their PC: the two programs, the README and the licence.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
staging=build/windows/zip/velmar-$version-win64
rm -rf build/windows/zip "build/windows/velmar-$version-win64.zip"
mkdir -p "$staging"
cp build/windows/app/velmar.exe build/windows/app/velmar-cli.exe README.md LICENSE "$staging/"
(cd build/windows/zip && cmake -E tar cf "../velmar-$version-win64.zip" --format=zip "velmar-$version-win64")
echo "build/windows/velmar-$version-win64.zip: $(stat -c %s "build/windows/velmar-$version-win64.zip") bytes"
export WINEDEBUG=-all
# A wine prefix of the build's own: another wine session on the machine (its
# own X display, its own settings) cannot then take the tests' windows.
export WINEPREFIX=$PWD/build/windows/wine-prefix
mkdir -p "$WINEPREFIX"
# A wine server started by ctest would hold ctest's output open: start it first.
wineserver -p >/dev/null 2>&1 </dev/null &
wine cmd /c exit >/dev/null 2>&1
# velmar-cli.exe on the simulated machine prints what the Linux build prints
# (the fixtures the Linux CLI tests compare with), in CR LF lines.
for command in discover scan; do
  wine build/windows/app/velmar-cli.exe --simulate $command | tr -d '\r' |
    diff -u "tests/fixtures/${command}_builtin.txt" - || { echo "velmar-cli.exe --simulate $command differs" >&2; status=1; }
done
# save --pictures: both PNGs in each drive folder whose reports were read (not
# the loader drive's), decoding as PNG and, as the layout has it, equally tall.
picturesDir=$(mktemp -d)
if ! wine build/windows/app/velmar-cli.exe --simulate save "Z:$picturesDir" --pictures >/dev/null 2>&1; then
  echo "velmar-cli.exe save --pictures failed" >&2
  status=1
fi
drawn=0
for drive in "$picturesDir"/*/; do
  [ -s "$(ls "$drive"*_SystemInfo.txt)" ] || continue
  sizes=$(identify -format '%m %w %h\n' "$drive/Wear Map.png" "$drive/Bad Block Map.png" 2>/dev/null || true)
  if [ "$(echo "$sizes" | awk '$1 == "PNG" && $2 > 0 {print $3}' | sort -u | wc -l)" -eq 1 ] &&
     [ "$(echo "$sizes" | wc -l)" -eq 2 ]; then
    drawn=$((drawn + 1))
  else
    echo "velmar-cli.exe save --pictures: the pictures of $drive do not decode: $sizes" >&2
    status=1
  fi
done
[ "$drawn" -eq 2 ] || { echo "velmar-cli.exe save --pictures drew $drawn drives, not 2" >&2; status=1; }
rm -rf "$picturesDir"
ctest --preset windows || status=1
wineserver -k >/dev/null 2>&1 || true
exit $status
