#!/usr/bin/env bash
# Set up, build and run every test: the layers of src/ (before building), formatting, clang-tidy over src/, a
# short pass of every fuzz target (build-fuzz/), the whole CTest suite in the normal build (build/, the Debian
# package built and checked included), then the whole suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/; any report fails it, leaks included). Both builds treat compiler
# warnings as errors.
#   FUZZ_SECONDS=N scripts/test.sh   fuzzes each target for N seconds (default 10; 0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/testTrees.sh
installTestTools

echo "== layers"
python3 scripts/checkLayers.py

buildPlainTree

echo "== formatting"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror

echo "== static analysis (clang-tidy)"
scripts/checkStatic.sh build

seconds=${FUZZ_SECONDS:-10}
if [ "$seconds" -gt 0 ]; then
    echo "== fuzzing, ${seconds}s per target"
    fuzz/run-fuzz.sh "$seconds"
fi

echo "== tests"
testTree build

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
buildSanitizerTree
testTree build-asan
