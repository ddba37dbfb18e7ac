#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the kit into build/ at the
# optimisation the benchmark figures are quoted at (Release, -O3;
# docs/benchmarks.md) and runs the sample host on a sample it makes itself.
# CI configures its own trees.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
cd build/bin && ./kvSampleHost "$@"
