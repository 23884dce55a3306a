#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into build-fuzz/ and runs each one
# for SECONDS (default 60), starting from its seed corpus in fuzz/corpus/<name>.
#   [FUZZ_MAX_LEN=BYTES] fuzz/run-fuzz.sh [SECONDS] [TARGET...]
# FUZZ_MAX_LEN (default 16384) caps the size of an input; the reader's reservations and limits need
# inputs of a megabyte or so. FUZZ_FLAGS adds libFuzzer options (-len_control=0: large inputs at once).
# New inputs go to build-fuzz/corpus/<name>, never into the committed seeds. A crash or a broken
# property stops the run and leaves the input in build-fuzz/artifacts/<name>/: add it to
# fuzz/corpus/<name>/ (named crash-<what>) so that every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
max_len=${FUZZ_MAX_LEN:-16384}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(subrip translateReply targetPath)
jobs=$(nproc)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENDRAL_BUILD_FUZZERS=ON -DQUENDRAL_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}"

# Reports of either sanitizer end the run; leaks count.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for name in "${targets[@]}"; do
    work=build-fuzz/corpus/$name
    artifacts=build-fuzz/artifacts/$name
    mkdir -p "$work" "$artifacts"
    log=build-fuzz/fuzz-$name.log
    echo "== fuzz $name for ${seconds}s"
    if build-fuzz/fuzz/fuzz_"$name" "$work" fuzz/corpus/"$name" -max_total_time="$seconds" \
        -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" ${FUZZ_FLAGS:-} >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^Done' "$log" || true
    else
        status=1
        echo "fuzz $name failed; input kept in $artifacts/, log in $log" >&2
        tail -n 40 "$log" >&2
    fi
done
exit $status
