#!/usr/bin/env bash
# Set up, build the program (only the program) and start it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --build build -j"$(nproc)" --target quendral
exec build/src/quendral
