#!/usr/bin/env bash
# Builds velmar-cli and the window (velmar), saves every report of the built-in simulated machine's
# drives into a fresh folder and prints the first drive's system information
# file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target velmar-cli velmar
out="$(mktemp -d "${TMPDIR:-/tmp}/velmar-save.XXXXXX")"
./build/default/app/velmar-cli --simulate save "$out" | tee "$out/folders.txt"
cat "$(head -n 1 "$out/folders.txt")"/*_SystemInfo.txt
