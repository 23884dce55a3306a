#!/usr/bin/env python3
"""Runs every benchmark side by side and prints one markdown table of medians and ratios.

Every sample is a separate process. The commands of one comparison run interleaved, round
after round, so that a machine that speeds up or slows down during the run moves both sides
of a ratio alike; absolute times drift between runs, ratios within one run are what count.

usage: harness.py --bin BUILD/bench --data DIR [--samples FILE.json] [--quick]
(bench/run.sh generates the files, builds the programs and starts this under xvfb-run.)
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"  # Debian's, where python3-srt and python3-pysrt live

SRT_PEER = r"""
import sys, srt
with open(sys.argv[1], encoding="utf-8-sig") as f:
    subs = list(srt.parse(f.read()))
for s in subs:
    s.content = "[tl] " + s.content
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write(srt.compose(subs))
"""

PYSRT_PEER = r"""
import sys, pysrt
# pysrt.open() uses the "rU" mode Python 3.11 removed; from_string() is its parser all the same.
with open(sys.argv[1], encoding="utf-8") as f:
    subs = pysrt.from_string(f.read())
for s in subs:
    s.text = "[tl] " + s.text
subs.save(sys.argv[2], encoding="utf-8")
"""


def run_rusage(command, env=None):
    """Wall seconds, peak RSS (KiB) and standard output, with the child's own rusage."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=out, stderr=err, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if process.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (process.returncode, " ".join(command), err.read().decode()[-2000:]))
        return wall, usage.ru_maxrss, out.read().decode()


def interleave(commands, rounds, warmup=1, env=None):
    """{name: [samples]} where a sample is (wall s, peak RSS KiB, stdout); warm-up rounds are dropped."""
    samples = {name: [] for name in commands}
    for round_index in range(warmup + rounds):
        for name, command in commands.items():
            sample = run_rusage(command, env)
            if round_index >= warmup:
                samples[name].append(sample)
    return samples


def median(values):
    return statistics.median(values)


class Table:
    def __init__(self):
        self.rows = []
        self.verdicts = []

    def add(self, goal, what, value, against="", ratio=None, limit=None, unit="ms"):
        holds = ""
        if limit is not None:
            ok = ratio <= limit
            holds = "yes" if ok else "**no**"
            self.verdicts.append((goal, what, ok))
        self.rows.append((goal, what, fmt(value, unit), against, "" if ratio is None else "%.2fx" % ratio,
                          "" if limit is None else "<= %gx" % limit, holds))

    def print(self):
        print("| Goal | Measurement | Median | Against | Ratio | Limit | Holds |")
        print("|---|---|---:|---|---:|---:|---|")
        for row in self.rows:
            print("| " + " | ".join(row) + " |")


def fmt(value, unit):
    if unit == "ms":
        return "%.0f ms" % value if value >= 10 else "%.1f ms" % value
    if unit == "us":
        return "%.1f us" % value
    if unit == "MB":
        return "%.0f MB" % value
    return "%s %s" % (value, unit)


def roundtrip(args, table, size_label, source):
    work = tempfile.mkdtemp(prefix="quendral-roundtrip-")
    out = lambda name: os.path.join(work, name + ".srt")
    bare = os.path.join(args.bin, "bench_bare_roundtrip")
    quendral = os.path.join(args.bin, "bench_roundtrip")
    commands = {
        "bare": [bare, source, out("bare")],
        "bare-bi": [bare, source, out("bare-bi"), "--bilingual"],
        "entries": [bare, source, out("entries"), "--entries"],
        "entries-bi": [bare, source, out("entries-bi"), "--bilingual", "--entries"],
        "quendral": [quendral, source, out("quendral")],
        "quendral-bi": [quendral, source, out("quendral-bi"), "--bilingual"],
        "ffmpeg": ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source, out("ffmpeg")],
        "python3-srt": [PYTHON, "-c", SRT_PEER, source, out("srt")],
        "pysrt": [PYTHON, "-c", PYSRT_PEER, source, out("pysrt")],
    }
    rounds = 3 if args.quick else 15
    samples = interleave(commands, rounds)
    shutil.rmtree(work)
    wall = {name: median([s[0] for s in runs]) * 1000 for name, runs in samples.items()}
    rss = {name: median([s[1] for s in runs]) / 1024 for name, runs in samples.items()}
    fastest_peer = min(("ffmpeg", "python3-srt", "pysrt"), key=lambda name: wall[name])
    label = "round trip %s" % size_label
    table.add("", "%s, bare C++ floor, streaming (peak %.0f MB)" % (label, rss["bare"]), wall["bare"])
    table.add("", "%s, bare C++ floor, streaming, bilingual" % label, wall["bare-bi"])
    table.add("", "%s, bare C++ floor, entries in memory (peak %.0f MB)" % (label, rss["entries"]), wall["entries"])
    table.add("", "%s, bare C++ floor, entries in memory, bilingual" % label, wall["entries-bi"])
    for peer in ("ffmpeg", "python3-srt", "pysrt"):
        table.add("", "%s, %s (peak %.0f MB)" % (label, peer, rss[peer]), wall[peer])
    for name, kind, suffix in (("quendral", "translated", ""), ("quendral-bi", "bilingual", "-bi")):
        what = "%s, Quendral %s (peak %.0f MB)" % (label, kind, rss[name])
        table.add("1", what, wall[name], "streaming floor", wall[name] / wall["bare" + suffix], 3)
        table.add("(1)", what, wall[name], "entries floor", wall[name] / wall["entries" + suffix])
        table.add("1", what, wall[name], fastest_peer, wall[name] / wall[fastest_peer], 0.5)
    table.add("1", "%s, Quendral bilingual" % label, wall["quendral-bi"], "Quendral translated",
              wall["quendral-bi"] / wall["quendral"], 2)
    return samples


def fault_cost(args):
    """Microseconds per freshly faulted page, median of three."""
    program = os.path.join(args.bin, "bench_fault_cost")
    return median([float(run_rusage([program])[2]) for _ in range(3)])


def gui_env(platform, runtime_dir):
    env = dict(os.environ, QT_QPA_PLATFORM=platform, XDG_RUNTIME_DIR=runtime_dir)
    return env


def startup(args, table, platform, env):
    window = os.path.join(args.bin, "bench_window")
    commands = {name: [window, "--startup", name] for name in ("quendral", "empty", "label")}
    if args.baseline_bin:
        commands["baseline"] = [os.path.join(args.baseline_bin, "bench_window"), "--startup", "quendral"]
    samples = interleave(commands, 5 if args.quick else 21, warmup=2, env=env)
    wall = {name: median([s[0] for s in runs]) * 1000 for name, runs in samples.items()}
    table.add("", "start-up to idle, empty QMainWindow [%s]" % platform, wall["empty"])
    table.add("", "start-up to idle, QMainWindow with one QLabel [%s]" % platform, wall["label"], "empty QMainWindow",
              wall["label"] / wall["empty"])
    table.add("4", "start-up to idle, Quendral window [%s]" % platform, wall["quendral"], "empty QMainWindow",
              wall["quendral"] / wall["empty"], 1.5)
    if args.baseline_bin:
        table.add("", "start-up to idle, Quendral window of %s [%s]" % (args.baseline_name, platform),
                  wall["baseline"])
        table.add("7", "start-up to idle, Quendral window [%s]" % platform, wall["quendral"],
                  "the window of %s" % args.baseline_name, wall["quendral"] / wall["baseline"], 1.1)
    return samples


def filling(args, table, platform, env, files):
    """Column 1 filled as answers come, against the whole fill at the end; both in one process, alternating."""
    window = os.path.join(args.bin, "bench_window")
    commands = {"fill-100k": [window, "--fill", "quendral", files["100k"][0]]}
    samples = interleave(commands, 2 if args.quick else 4, warmup=0, env=env)
    parsed = [json.loads(s[2]) for s in samples["fill-100k"]]
    value = {key: median([p[key] for p in parsed]) for key in parsed[0]}
    tag = "[%s]" % platform
    table.add("", "fill 100k + review flags at the end, Quendral %s" % tag, value["fill_at_end_ms"])
    table.add("7", "fill 100k + review flags as 100-row answers come, back to back, Quendral %s" % tag,
              value["fill_by_chunks_ms"], "the fill at the end", value["chunk_ratio"], 1.1)
    table.add("", "one 100-row answer filled and painted, Quendral %s" % tag, value["one_batch_ms"])
    return samples


def listing(args, table, platform, env, files):
    window = os.path.join(args.bin, "bench_window")
    commands = {}
    for size in ("10k", "100k"):
        first, second = files[size]
        commands["quendral-" + size] = [window, "--list", "quendral", first, second]
        commands["reference-" + size] = [window, "--list", "reference", first]
        commands["bare-" + size] = [window, "--list", "bare", first]
    samples = interleave(commands, 2 if args.quick else 6, env=env)
    value = {}
    for name, runs in samples.items():
        parsed = [json.loads(s[2]) for s in runs]
        for key in parsed[0]:
            value[(name, key)] = median([p[key] for p in parsed])
    tag = "[%s]" % platform
    for size in ("10k", "100k"):
        table.add("", "list %s, QTableView + minimal model %s" % (size, tag), value[("reference-" + size, "list_ms")])
        table.add("", "list %s, bare two-column QTableWidget %s" % (size, tag), value[("bare-" + size, "list_ms")])
    for size in ("10k", "100k"):
        table.add("2" if size == "100k" else "", "list %s, Quendral window %s" % (size, tag),
                  value[("quendral-" + size, "list_ms")], "QTableView + model",
                  value[("quendral-" + size, "list_ms")] / value[("reference-" + size, "list_ms")],
                  8 if size == "100k" else None)
    ratio = value[("quendral-100k", "list_ms")] / value[("reference-100k", "list_ms")]
    table.add("31", "list 100k, Quendral window against QTableView + model %s" % tag,
              value[("quendral-100k", "list_ms")], "QTableView + model", ratio, 1.5)
    for key, goal, what in (("list_ms", "2", "list"), ("fill_ms", "3", "fill column 1"),
                            ("relist_ms", "3", "re-list into shown table")):
        small, large = value[("quendral-10k", key)], value[("quendral-100k", key)]
        if key != "list_ms":
            table.add("", "%s 10k, Quendral %s" % (what, tag), small)
        table.add(goal, "%s 100k, Quendral %s" % (what, tag), large, "same at 10k", large / small, 15)
    for key, rows, what, limit in (("realistic_", "realistic_flagged_rows", "realistic replies", 1.05),
                                   ("", "flagged_rows", "many long replies", None)):
        table.add("", "fill 100k + review flags, %s (%.0f flagged), Quendral %s" % (
            what, value[("quendral-100k", rows)], tag), value[("quendral-100k", key + "flagged_fill_ms")],
            "fill alone", value[("quendral-100k", key + "flag_ratio")], limit)
    table.add("", "fill 100k as one undo step, realistic replies, Quendral %s" % tag,
              value[("quendral-100k", "step_fill_ms")], "fill alone", value[("quendral-100k", "step_ratio")], 1.1)
    q_rss, bare_rss = value[("quendral-100k", "rss_kb")] / 1024, value[("bare-100k", "rss_kb")] / 1024
    table.add("", "peak RSS 100k, bare two-column QTableWidget %s" % tag, bare_rss, unit="MB")
    table.add("6", "peak RSS 100k listed + translated, Quendral %s" % tag, q_rss, "bare QTableWidget",
              q_rss / bare_rss, 2, unit="MB")
    return samples


def translation(args, table, env, source, entries):
    program = os.path.join(args.bin, "bench_translate")
    latency, pause = "50", "100"
    results = []
    for path, runs in (("client", 1 if args.quick else 3), ("window", 1)):
        _, _, text = run_rusage([program, path, source, "--latency", latency, "--pause", pause, "--runs", str(runs)],
                                env)
        parsed = [json.loads(line) for line in text.splitlines() if line.strip()]
        wall = median([p["wall_ms"] for p in parsed])
        ideal = parsed[0]["ideal_ms"]
        requests = parsed[0]["requests"]
        what = "translate %s texts via %s: %d requests, %s ms latency, %s ms pause" % (
            entries, "ServiceTranslate::t" if path == "client" else "the window's Translate", requests, latency, pause)
        table.add("5", what, wall, "requests x latency + pauses (%.0f ms)" % ideal, wall / ideal, 1.1)
        results.append(parsed)
    return results


def translate_memory(args, table, env):
    """The peak memory of the window's Translate (loopback fake, no latency, no pause) against the file's size."""
    program = os.path.join(args.bin, "bench_translate")
    results = []
    # Each size in two shapes: the usual film (one or two short lines, about 92 bytes an entry) and one of two long
    # lines an entry (about 250 bytes, gen_srt.py --two-lines).
    sizes = [("100,000", args.files["100k"][0])]
    if os.path.exists(os.path.join(args.data, "t100k.srt")):
        sizes.append(("100,000 two-line", os.path.join(args.data, "t100k.srt")))
    for name, entries in (("a1000k.srt", "1,000,000"), ("t1000k.srt", "1,000,000 two-line")):
        if os.path.exists(os.path.join(args.data, name)) and not args.quick:
            sizes.append((entries, os.path.join(args.data, name)))
    for entries, path in sizes:
        _, _, text = run_rusage([program, "peak", path], env)
        value = json.loads(text.strip().splitlines()[-1])
        file_mb = value["file_kb"] / 1024
        table.add("", "%s entries listed, resident, against the file (%.0f MB)" % (entries, file_mb),
                  value["listed_rss_kb"] / 1024, "the file", value["listed_ratio"], unit="MB")
        table.add("31", "%s entries, peak of a Translate against the file (%.0f MB)" % (entries, file_mb),
                  value["peak_rss_kb"] / 1024, "the file", value["peak_ratio"], 5, unit="MB")
        table.add("", "%s entries, the same less the idle window's %.0f MB" % (entries, value["idle_rss_kb"] / 1024),
                  (value["peak_rss_kb"] - value["idle_rss_kb"]) / 1024, "the file", value["peak_over_idle_ratio"],
                  unit="MB")
        table.add("", "%s entries, after the Translate: heap in use / free in its arenas" % entries,
                  value["heap_in_use_kb"] / 1024, "in use", value["heap_free_kb"] / max(value["heap_in_use_kb"], 1),
                  unit="MB")
        results.append(value)
    return results


def encodings(args, table, env):
    """A file that is not UTF-8: its refusal, and the encoding dialog with its preview (issue 20 item 4, issue 22)."""
    _, _, text = run_rusage([os.path.join(args.bin, "bench_encodings")] + (["--quick"] if args.quick else []), env)
    value = json.loads(text.strip().splitlines()[-1])
    before = value["whole_file_detector_random_20MB_ms"]
    table.add("", "detector over the whole file, 20 MB of random bytes (the refusal before)", before)
    table.add("", "refuse 20 MB of random bytes named .srt", value["refuse_random_20MB_ms"],
              "detector over the whole file", value["refuse_random_20MB_ms"] / before)
    if "refuse_random_256MiB_ms" in value:
        table.add("", "refuse 256 MiB of random bytes named .srt", value["refuse_random_256MiB_ms"])
    film = value["whole_file_detector_film_2MB_ms"]
    table.add("", "detector over the whole file, 2 MB Windows-1251 film (the refusal before)", film)
    table.add("", "rank candidates + preview, 2 MB Windows-1251 film", value["rank_and_preview_film_2MB_ms"],
              "detector over the whole file", value["rank_and_preview_film_2MB_ms"] / film)
    table.add("", "refuse + show the encoding dialog with its preview, 2 MB film",
              value["refuse_and_show_dialog_film_2MB_ms"], "detector over the whole file",
              value["refuse_and_show_dialog_film_2MB_ms"] / film)
    table.add("", "read the 2 MB film in the chosen encoding", value["read_in_chosen_encoding_film_2MB_ms"])
    return value


def stored(args, table, env):
    """The translation memory on disk against the one in memory, side by side in one process."""
    program = os.path.join(args.bin, "bench_translate")
    latency, pause = "50", "100"
    _, _, text = run_rusage([program, "store", "--latency", latency, "--pause", pause], env)
    parsed = [json.loads(line) for line in text.splitlines() if line.strip()]
    runs = {p["path"]: p for p in parsed if "path" in p}
    summary = [p for p in parsed if "store_bytes_per_10000" in p][0]
    kept, committed = runs["answers kept in memory"], runs["answers committed to the store"]
    table.add("", "translate 10,000 texts, answers kept in memory (%d requests)" % kept["requests"], kept["wall_ms"])
    table.add("25", "translate 10,000 texts, answers committed to the store file", committed["wall_ms"],
              "answers kept in memory", committed["wall_ms"] / kept["wall_ms"], 1.1)
    memory, store = runs["filled from memory"], runs["filled from the store"]
    table.add("", "Translate of a film held in memory until the column is filled (%d requests)" % memory["requests"],
              memory["wall_ms"])
    table.add("25", "Translate of a stored 10,000-entry film, new window, until filled (%d requests)" % store["requests"],
              store["wall_ms"], "held in memory", store["wall_ms"] / memory["wall_ms"])
    table.add("", "store file per 10,000 translations", summary["store_bytes_per_10000"] / 1e6, unit="MB")
    return parsed


def kept_work(args, table, env):
    """Unsaved work kept by the row: 30 edits of a 100,000-row column; a 100,000-entry Translate, store on and off."""
    program = os.path.join(args.bin, "bench_translate")
    # The full run at the service's usual pace; a quick one with a faster fake (the same requests).
    latency, pause = ("10", "20") if args.quick else ("50", "100")
    _, _, text = run_rusage([program, "kept", args.files["100k"][0], "--latency", latency, "--pause", pause], env)
    parsed = [json.loads(line) for line in text.splitlines() if line.strip()]
    runs = {p["path"]: p for p in parsed if "path" in p}
    summary = [p for p in parsed if "store_written_over_kept" in p][0]
    edits = runs["30 single-cell edits kept"]
    table.add("31", "30 single-cell edits of a 100,000-row column kept: bytes written", edits["bytes_written"] / 1e3,
              "goal (5 MB)", edits["bytes_written"] / 5e6, 1.0, unit="kB")
    table.add("31", "... longest wait of the event loop", edits["longest_freeze_ms"], "goal (100 ms)",
              edits["longest_freeze_ms"] / 100, 1.0)
    off, on = runs["window Translate, store off"], runs["window Translate, store on"]
    table.add("", "Translate 100,000 entries, no store (%d requests)" % off["requests"], off["wall_ms"])
    table.add("31", "Translate 100,000 entries with the store", on["wall_ms"], "no store",
              summary["wall_store_over_none"], 1.1)
    table.add("31", "... bytes the store wrote", summary["store_written_bytes"] / 1e6, "bytes it keeps",
              summary["store_written_over_kept"], 3.0, unit="MB")
    table.add("31", "... longest wait of the event loop, with the store", on["longest_freeze_ms"], "goal (100 ms)",
              on["longest_freeze_ms"] / 100, 1.0)
    table.add("", "... longest wait of the event loop, no store", off["longest_freeze_ms"])
    return parsed
def season(args, table, env):
    """A season as one Translate against its episodes one by one; its peak memory against one episode's."""
    program = os.path.join(args.bin, "bench_season")
    rounds = "1" if args.quick else "3"
    _, _, text = run_rusage([program, "translate", "--latency", "50", "--pause", "100", "--rounds", rounds], env)
    parsed = [json.loads(line) for line in text.splitlines() if line.strip()]
    summary = [p for p in parsed if "season_requests" in p][0]
    table.add("", "translate 8 episodes of 700 entries one by one in one window (%d requests, %d texts)"
              % (summary["one_by_one_requests"], summary["one_by_one_texts"]), summary["one_by_one_ms"])
    table.add("", "translate them one by one, each in a new window (%d requests, %d texts)"
              % (summary["new_windows_requests"], summary["new_windows_texts"]), summary["new_windows_ms"])
    table.add("33", "translate them as one season (%d requests, %d texts)"
              % (summary["season_requests"], summary["season_texts"]), summary["season_ms"], "one by one, one window",
              summary["time_season_over_one_by_one"])
    _, _, text = run_rusage([program, "memory", "--rounds", rounds], env)
    memory = [json.loads(line) for line in text.splitlines() if line.strip()]
    peak = [p for p in memory if "season_over_one" in p][0]
    table.add("33", "peak memory, 26 episodes of 1,000 entries listed, translated, saved", peak["season_kb"] * 1024 / 1e6,
              "one episode listed", peak["season_over_one"], 3, unit="MB")
    return parsed + memory


def sentences(args, table, env):
    """Sentences over several entries sent whole against every entry alone, side by side in one process."""
    program = os.path.join(args.bin, "bench_translate")
    _, _, text = run_rusage([program, "sentences", "--latency", "50", "--pause", "100"], env)
    parsed = [json.loads(line) for line in text.splitlines() if line.strip()]
    runs = {p["path"]: p for p in parsed if "path" in p}
    alone, whole = runs["every entry alone"], runs["sentences sent whole"]
    table.add("", "texts sent, 1,500 entries each alone (%d requests)" % alone["requests"], alone["texts_sent"],
              unit="texts")
    table.add("34", "texts sent, sentences whole (%d requests, %d of %d entries with their own words)" % (
        whole["requests"], whole["entries_with_their_own_words"], whole["entries"]), whole["texts_sent"],
              "each entry alone", whole["texts_sent"] / alone["texts_sent"], 1, unit="texts")
    return parsed


def core(args):
    program = os.path.join(args.bin, "bench_core")
    if not os.path.exists(program):
        return ""
    min_time = "0.1" if args.quick else "0.5"
    _, _, text = run_rusage([program, "--benchmark_min_time=" + min_time, args.files["100k"][0]])
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--samples", help="where to keep every sample as JSON")
    parser.add_argument("--baseline-bin", help="the bench binaries of an earlier build, for start-up side by side")
    parser.add_argument("--baseline-name", default="the baseline", help="what --baseline-bin was built from")
    args = parser.parse_args()
    d = lambda name: os.path.join(args.data, name)
    args.files = {"10k": (d("a10k.srt"), d("b10k.srt")), "100k": (d("a100k.srt"), d("b100k.srt"))}

    runtime_dir = tempfile.mkdtemp(prefix="quendral-bench-runtime-")
    os.chmod(runtime_dir, 0o700)
    platforms = ["offscreen"]
    if os.environ.get("DISPLAY"):
        platforms.insert(0, "xcb")
    else:
        print("note: no DISPLAY (run under xvfb-run for the xcb rows); offscreen only", file=sys.stderr)

    table = Table()
    raw = {}
    began = time.time()
    step = lambda text: print("[%4.0f s] %s" % (time.time() - began, text), file=sys.stderr, flush=True)

    load_before = os.getloadavg()[0]
    faults_before = fault_cost(args)
    step("round trip, 100,000 entries")
    raw["roundtrip"] = roundtrip(args, table, "100k", args.files["100k"][0])
    for platform in platforms:
        env = gui_env(platform, runtime_dir)
        step("start-up [%s]" % platform)
        raw["startup-" + platform] = startup(args, table, platform, env)
        step("listing, filling, re-listing, memory [%s]" % platform)
        raw["listing-" + platform] = listing(args, table, platform, env, args.files)
        step("filling as answers come [%s]" % platform)
        raw["filling-" + platform] = filling(args, table, platform, env, args.files)
    step("translation against the loopback fake service")
    raw["translation"] = translation(args, table, gui_env("offscreen", runtime_dir), args.files["10k"][0], "10,000")
    step("peak memory of a Translate")
    raw["translate-memory"] = translate_memory(args, table, gui_env("offscreen", runtime_dir))
    step("encodings: refusing a file that is not UTF-8, and the encoding dialog")
    raw["encodings"] = encodings(args, table, gui_env("offscreen", runtime_dir))
    step("translation memory on disk against the one in memory")
    raw["store"] = stored(args, table, gui_env("offscreen", runtime_dir))
    step("unsaved work kept by the row: 30 edits of 100,000 rows, a 100,000-entry Translate with the store and without")
    raw["kept"] = kept_work(args, table, gui_env("offscreen", runtime_dir))
    step("a season against its episodes one by one")
    raw["season"] = season(args, table, gui_env("offscreen", runtime_dir))
    step("sentences over several entries sent whole against every entry alone")
    raw["sentences"] = sentences(args, table, gui_env("offscreen", runtime_dir))
    step("in-process breakdown (Google Benchmark)")
    breakdown = core(args)
    faults_after = fault_cost(args)
    table.add("", "page-fault cost, before / after the run: %.1f / %.1f us per page" % (faults_before, faults_after),
              (faults_before + faults_after) / 2, unit="us")
    step("done")
    shutil.rmtree(runtime_dir, ignore_errors=True)

    if args.samples:
        with open(args.samples, "w") as f:
            json.dump(raw, f, indent=1, default=str)
    if breakdown:
        print("```")
        print(breakdown.strip())
        print("```")
        print()
    table.print()
    print()
    failed = [v for v in table.verdicts if not v[2]]
    print("%d of %d checks hold.%s" % (len(table.verdicts) - len(failed), len(table.verdicts),
                                      "" if not failed else " Not holding: " + "; ".join(
                                          "goal %s (%s)" % (g, w) for g, w, _ in failed)))
    print("(medians of a %s; every sample a separate process; load average %.1f before, %.1f after%s)" % (
        "quick run" if args.quick else "full run", load_before, os.getloadavg()[0],
        "; samples in " + args.samples if args.samples else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
