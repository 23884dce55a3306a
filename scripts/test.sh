#!/usr/bin/env bash
# Set up, build and run every test: formatting, then the whole CTest suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== formatting"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror

echo "== tests"
cd build
ctest --output-on-failure -j2
