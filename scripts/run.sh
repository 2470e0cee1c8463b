#!/usr/bin/env bash
# Builds velmar-cli and runs it on the built-in simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target velmar-cli
./build/default/app/velmar-cli --simulate discover
