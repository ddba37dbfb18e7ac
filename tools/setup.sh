#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the kit into build/ and runs the
# sample host on a sample it makes itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
cd build/bin && ./kvSampleHost "$@"
