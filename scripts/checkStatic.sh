#!/usr/bin/env bash
# clang-tidy over every source file of src/ with the checks in .clang-tidy (warnings are errors), from the
# compile commands of a built tree (its generated headers included), one file per core at a time. Headers
# count where src/ includes them; Qt's own and the generated ones (moc, uic) do not.
#   scripts/checkStatic.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
root=$PWD
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14) || {
    echo "run-clang-tidy not found: install clang-tidy" >&2
    exit 1
}
[ -f "$build/compile_commands.json" ] || {
    echo "$build/compile_commands.json not found: configure and build $build first" >&2
    exit 1
}
"$runner" -p "$build" -j "$(nproc)" -quiet -header-filter="^$root/src/" "^$root/src/.*\.cpp\$"
