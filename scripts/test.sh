#!/usr/bin/env bash
# Set up, build and run every test: formatting, a short pass of every fuzz target (build-fuzz/),
# the whole CTest suite in the normal build, then the whole suite again built with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan/; any report fails, leaks included).
#   FUZZ_SECONDS=N scripts/test.sh   fuzzes each target for N seconds (default 10; 0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."
# For the tests: clang-format, clang with its sanitizer and fuzzer runtimes, the desktop-entry and
# AppStream validators, dpkg-shlibdeps for the package, and openssl for the TLS tests.
scripts/install-packages.sh git clang-format clang libclang-rt-14-dev desktop-file-utils appstream dpkg-dev openssl
scripts/setup.sh
jobs=$(nproc)

echo "== formatting"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror

seconds=${FUZZ_SECONDS:-10}
if [ "$seconds" -gt 0 ]; then
    echo "== fuzzing, ${seconds}s per target"
    fuzz/run-fuzz.sh "$seconds"
fi

echo "== tests"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRAL_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Full stacks, so that the suppressions (only leaks inside Qt's own plugins) match nothing of ours.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$jobs")
