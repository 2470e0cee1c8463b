#!/bin/sh
# at_dpi.sh DPI WINE COMMAND...: runs COMMAND with wine's screen at DPI (the
# prefix's LogPixels, which every program started after it reads), then puts
# the prefix's own value back. The test is told the DPI in VELMAR_TEST_DPI.
set -u
dpi=$1
wine=$2
shift 2
key='HKCU\Control Panel\Desktop'
before=$("$wine" reg query "$key" /v LogPixels 2>/dev/null | tr -d '\r' | awk '$1 == "LogPixels" {print $3}')
restore() {
  if [ -n "$before" ]; then
    "$wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$((before))" /f >/dev/null 2>&1
  else
    "$wine" reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  fi
}
trap restore EXIT
"$wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || exit 1
VELMAR_TEST_DPI=$dpi "$@"
