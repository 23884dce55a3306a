# shellcheck shell=bash
# Sourced by test.sh and stress.sh: the tools the tests need and the two trees they run in, each built whole
# with warnings as errors: build/ (plain, the demo window included) and build-asan/ (AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails, leaks included).

jobs=$(nproc)

# clang-format, clang-tidy and python3 (the layer check, run-clang-tidy), clang with its sanitizer and fuzzer
# runtimes, the desktop-entry and AppStream validators, what the package check reads a .deb with (file and
# dpkg-shlibdeps for CPack, lintian), openssl for the TLS tests.
installTestTools() {
    scripts/install-packages.sh git clang-format clang-tidy python3 clang libclang-rt-14-dev desktop-file-utils \
        appstream dpkg-dev file lintian openssl
}

buildPlainTree() {
    scripts/setup.sh -DQUENDRAL_WARNINGS_AS_ERRORS=ON -DQUENDRAL_BUILD_DEMO=ON
    cmake --build build -j"$jobs"
}

buildSanitizerTree() {
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRAL_SANITIZE=ON \
        -DQUENDRAL_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build build-asan -j"$jobs"
}

# testTree DIR [CTEST_ARGS...]: the whole suite of one tree.
testTree() {
    local dir=$1
    shift
    (
        # Full stacks, so that the suppressions (only leaks inside Qt's own plugins) match nothing of ours.
        export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:halt_on_error=1
        export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        cd "$dir" && ctest --output-on-failure -j"$jobs" "$@"
    )
}
