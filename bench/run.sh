#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/), generates 10,000- and 100,000-entry files,
# times Quendral against a bare C++ floor, ffmpeg, python3-srt, pysrt and plain Qt views, and
# prints one markdown table of medians and ratios. Installs what it needs with apt-get (through
# sudo when not root). Nothing reaches the network: translation goes to a loopback fake.
#
# usage: bench/run.sh [--quick] [--baseline REF]   (a full run takes about 5-10 minutes, --quick about 2)
#   --baseline REF also builds the window of commit REF (from git archive, in build-bench-baseline/) and times
#   its start-up side by side with this tree's.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
baseline_ref=""
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=(--quick) ;;
    --baseline)
        baseline_ref="$2"
        shift
        ;;
    *)
        echo "usage: bench/run.sh [--quick] [--baseline REF]" >&2
        exit 2
        ;;
    esac
    shift
done

scripts/install-packages.sh build-essential cmake qtbase5-dev qtbase5-dev-tools pkg-config libuchardet-dev libicu-dev libsqlite3-dev libbenchmark-dev \
    ffmpeg python3 python3-srt python3-pysrt xvfb xauth

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENDRAL_BUILD_BENCHMARKS=ON -DQUENDRAL_BUILD_TESTS=OFF \
    >/dev/null
cmake --build "$build" -j2 --target benchmarks >&2

data=$(mktemp -d -t quendral-bench-XXXXXX)
trap 'rm -rf "$data"' EXIT
baseline=()
if [ -n "$baseline_ref" ]; then
    # Extracted once per commit, so that a second run rebuilds nothing.
    revision=$(git rev-parse "$baseline_ref^{commit}")
    if [ "$(cat build-bench-baseline/source/.revision 2>/dev/null)" != "$revision" ]; then
        rm -rf build-bench-baseline
        mkdir -p build-bench-baseline/source
        git archive --format=tar "$revision" | tar -x -C build-bench-baseline/source
        echo "$revision" >build-bench-baseline/source/.revision
    fi
    cmake -S build-bench-baseline/source -B build-bench-baseline/build -DCMAKE_BUILD_TYPE=Release \
        -DQUENDRAL_BUILD_BENCHMARKS=ON -DQUENDRAL_BUILD_TESTS=OFF >/dev/null
    cmake --build build-bench-baseline/build -j2 --target bench_window >&2
    baseline=(--baseline-bin build-bench-baseline/build/bench --baseline-name "${revision:0:7}")
fi
for n in 10000 100000; do
    /usr/bin/python3 bench/gen_srt.py "$n" "$data/a$((n / 1000))k.srt" --seed 1
    /usr/bin/python3 bench/gen_srt.py "$n" "$data/b$((n / 1000))k.srt" --seed 2
done
# The peak memory of a Translate is measured on films of two long lines an entry too, and at 1,000,000 entries
# in a full run only.
/usr/bin/python3 bench/gen_srt.py 100000 "$data/t100k.srt" --seed 1 --two-lines
if [ ${#quick[@]} -eq 0 ]; then
    /usr/bin/python3 bench/gen_srt.py 1000000 "$data/a1000k.srt" --seed 1
    /usr/bin/python3 bench/gen_srt.py 1000000 "$data/t1000k.srt" --seed 1 --two-lines
fi

# One X server for the whole run; the harness also repeats the window rows offscreen.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    /usr/bin/python3 bench/harness.py --bin "$build/bench" --data "$data" --samples "$build/bench-samples.json" \
    "${quick[@]}" "${baseline[@]}"
