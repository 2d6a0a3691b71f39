#!/usr/bin/env python3
"""Runs the module and the peer tools on the same work and writes the
side-by-side section of docs/PERFORMANCE.md with two plots beside it.

Called by scripts/compare, which builds the programs first:
  compare.py --module PROGRAM --peers DIR --work DIR --out REPORT --plots DIR [--quick]

Every program answers the same commands (see bench/peers/peer_common.h);
timed operations print one JSON object with the wall and CPU seconds of
each repetition, and the figures quoted are their medians. The CUT read is
timed from outside, as whole processes (wall time, CPU time and peak
resident memory from the kernel's accounting of each finished run).
"""
import argparse
import datetime
import json
import os
import platform
import re
import statistics
import struct
import subprocess
import sys
import time

BEGIN = "<!-- side-by-side comparison: written by scripts/compare, kept by scripts/bench -->"
END = "<!-- end of the side-by-side comparison -->"

PEERS = [  # (key, name, program file)
    ("imagemagick", "ImageMagick", "magick_compare"),
    ("graphicsmagick", "GraphicsMagick", "graphicsmagick_compare"),
    ("freeimage", "FreeImage", "freeimage_compare"),
    ("devil", "DevIL", "devil_compare"),
]
METHODS = ["quarter", "nearest", "linear", "cubic"]
METHOD_NAMES = {"quarter": "quarter turn", "nearest": "nearest", "linear": "linear", "cubic": "cubic"}
PEER_METHODS = {  # what each peer runs for a method, for the notes under the table
    "imagemagick": "RotateImage by 90 degrees; DistortImage (scale-rotate-translate, best fit) "
                   "with the point filter and nearest, bilinear or Catmull-Rom interpolation",
    "graphicsmagick": "RotateImage by 90 degrees (its other angles are shears: no row)",
    "freeimage": "FreeImage_Rotate by 90 degrees; FreeImage_RotateEx (B-spline, the source's size) "
                 "for cubic; no thread setting",
}


# What limits the module where it is behind, from the profiles of the
# performance work (quoted beside a figure only while it is behind).
LIMITS = {
    "cubic": " (profiled: most of the time goes to the 16 samples with a fill check each, "
             "the spline is evaluated on the x87 unit)",
    "quarter": " (profiled: the result's fresh storage is shared memory, whose first touch "
               "costs about twice a private mapping's)",
    "page": " (profiled: the run-list turn of a dense page grows with the square of its size; "
            "the block pool's first-fit search walks a free list that grows with every block "
            "the turn moves)",
}


def log(text):
    print(f"== {text}", flush=True)


# --- running the programs ---------------------------------------------------

def run_json(cmd, env=None, timeout=3600):
    """Runs a program, returns its last JSON line (a dict), or {"error": ...}."""
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"error": f"timed out after {timeout} s"}
    lines = [l for l in out.stdout.splitlines() if l.startswith("{")]
    if not lines:
        return {"error": f"exit {out.returncode}: {(out.stderr or out.stdout).strip()[:200]}"}
    return json.loads(lines[-1])


def timed_process(cmd, env=None):
    """One run of cmd with the kernel's accounting: (wall, cpu, peak bytes, stdout)."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    chunks = []
    while True:
        chunk = proc.stdout.read(65536)
        if not chunk:
            break
        chunks.append(chunk)
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0  # reaped here; keep Popen from waiting again
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, b"".join(chunks).decode()


def read_runs(cmd, runs, env=None):
    walls, cpus, peaks, result = [], [], [], None
    for i in range(runs + 1):  # the first run warms the caches and is not counted
        wall, cpu, peak, out = timed_process(cmd, env)
        lines = [l for l in out.splitlines() if l.startswith("{")]
        result = json.loads(lines[-1]) if lines else {"error": "no output"}
        if "error" in result:
            return result
        if i:
            walls.append(wall)
            cpus.append(cpu)
            peaks.append(peak)
    result.update(wall=walls, cpu=cpus, peak=peaks)
    return result


def median(values):
    return statistics.median(values) if values else None


# --- the CUT file -----------------------------------------------------------

def line_records(data):
    width, height, _ = struct.unpack_from("<HHH", data)
    records, pos = [], 6
    for _ in range(height):
        (count,) = struct.unpack_from("<H", data, pos)
        records.append(data[pos + 2:pos + 2 + count])
        pos += 2 + count
    return width, records


def single_terminator(record):
    """The line with an empty packet just before its terminator dropped.

    The module's encoder ends a line whose last packet ends at the last pixel
    with an empty packet (0x00) and the terminator; ImageMagick's,
    GraphicsMagick's and FreeImage's readers refuse such a line, so the
    comparison's file ends every line with the terminator alone. The pixels
    are the same."""
    pos, last = 0, None
    while pos < len(record) - 1:
        c = record[pos]
        last = pos
        pos += 1 if c == 0 else (2 if c & 0x80 else 1 + c)
    if last is not None and last == len(record) - 2 and record[last] == 0:
        return record[:last] + record[last + 1:]
    return record


def make_cut(sample, out, height):
    with open(sample, "rb") as f:
        width, records = line_records(f.read())
    records = [single_terminator(r) for r in records]
    with open(out, "wb") as f:
        f.write(struct.pack("<HHH", width, height, 0))
        for i in range(height):
            r = records[i % len(records)]
            f.write(struct.pack("<H", len(r)))
            f.write(r)
    with open(os.path.splitext(sample)[0] + ".PAL", "rb") as src, \
            open(os.path.splitext(out)[0] + ".PAL", "wb") as dst:
        dst.write(src.read())
    return width


# --- the report ---------------------------------------------------------------

def fmt_time(seconds):
    if seconds is None:
        return "n/a"
    if seconds >= 10:
        return f"{seconds:.1f} s"
    if seconds >= 1:
        return f"{seconds:.2f} s"
    return f"{seconds * 1000:.0f} ms" if seconds >= 0.01 else f"{seconds * 1000:.1f} ms"


def fmt_ratio(ratio):
    if ratio is None:
        return ""
    return f"**{ratio:.2f}x**" if ratio < 1 else f"{ratio:.1f}x"


def short_version(text):
    """The library's name, version and build words, without dates and addresses."""
    words = [w for w in text.split() if "://" not in w and not re.fullmatch(r"\d{4}-\d\d-\d\d", w)]
    if len(words) == 2 and words[0] == "DevIL" and words[1].isdigit():  # 178 is 1.7.8
        words[1] = ".".join(words[1])
    return " ".join(words)


def machine():
    model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = "?"
    try:
        with open("/proc/meminfo") as f:
            kib = int(re.search(r"MemTotal:\s+(\d+)", f.read()).group(1))
            mem = f"{kib / 1048576:.0f} GiB"
    except (OSError, AttributeError):
        pass
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    return f"{model}, {os.cpu_count()} CPUs, {mem} of memory, Linux {platform.release()}, load average {load}"


def package_versions(names):
    out = []
    for name in names:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
        if r.returncode == 0 and r.stdout:
            out.append(f"{name} {r.stdout}")
    return out


def compiler_version(cmd):
    r = subprocess.run([cmd, "--version"], capture_output=True, text=True)
    return r.stdout.splitlines()[0] if r.returncode == 0 else "?"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--module", required=True)
    ap.add_argument("--peers", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--plots", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--report-only", action="store_true",
                    help="write the section and plots again from the last run's results.json")
    args = ap.parse_args()
    saved = os.path.join(args.work, "results.json")
    if args.report_only:
        with open(saved) as f:
            publish(json.load(f), args)
        return
    os.makedirs(args.work, exist_ok=True)
    os.makedirs(args.plots, exist_ok=True)
    threads = os.cpu_count() or 1
    quick = args.quick

    programs = {"module": [args.module]}
    env = dict(os.environ)
    env["MAGICK_CONFIGURE_PATH"] = os.path.join(args.peers, "policy")
    env.pop("OMP_NUM_THREADS", None)
    for key, _, program in PEERS:
        path = os.path.join(args.peers, program)
        if os.access(path, os.X_OK):
            programs[key] = [path]
    names = {"module": "this module", **{k: n for k, n, _ in PEERS}}
    versions = {k: short_version(run_json(programs[k] + ["version"]).get("version", "?"))
                for k in programs if k != "module"}
    threads_setting = run_json(programs["module"] + ["threads"]).get("threads_setting", False)
    run = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "machine": machine(),
        "compiler": compiler_version("g++"),
        "packages": package_versions(["libmagickcore-6.q16-6", "libgraphicsmagick-q16-3",
                                      "libfreeimage3", "libdevil1c2"]),
    }

    # --- CUT read, whole process
    sample = os.path.join(args.work, "marbles.cut")
    info = run_json(programs["module"] + ["sample", sample])
    if "error" in info:
        sys.exit(f"compare: cannot make the sample: {info['error']}")
    big = os.path.join(args.work, "read.cut")
    height = 3003 if quick else 15015
    width = make_cut(sample, big, height)
    log(f"CUT read: {width} x {height} ({info['pixels_per_packet']:.1f} pixels a packet)")
    reads = {}
    for key in ["module", "devil", "freeimage", "graphicsmagick", "imagemagick"]:
        if key not in programs:
            continue
        r = read_runs(programs[key] + ["read", big], 3 if quick else 5, env)
        if "error" not in r and (r.get("width"), r.get("height")) != (width, height):
            r = {"error": f"read {r.get('width')} x {r.get('height')}"}
        reads[key] = r
        log(f"  {names[key]}: {fmt_time(median(r.get('wall')))} {r.get('error', '')}")

    # --- rotations
    sides = {8: 1000, 24: 500} if quick else {8: 8000, 24: 4000}
    reps, budget = (2, 5) if quick else (3, 40)
    rotations = []  # dicts: method, depth, threads, program, mpx, wall, cpu_ratio, error
    copies = {}
    for depth in (8, 24):
        for method in METHODS:
            for t in (1, threads):
                for key in ["module", "imagemagick", "graphicsmagick", "freeimage"]:
                    if key not in programs:
                        continue
                    cmd = programs[key] + ["rotate", method, str(depth), str(sides[depth]), str(t),
                                           str(reps), str(budget)]
                    r = run_json(cmd, env)
                    row = {"method": method, "depth": depth, "threads": t, "program": key}
                    if "error" in r:
                        row["error"] = r["error"]
                    else:
                        wall = median(r["wall"])
                        row.update(wall=wall, pixels=r["width"] * r["height"],
                                   mpx=r["width"] * r["height"] / wall / 1e6,
                                   cpu_ratio=median(r["cpu"]) / wall,
                                   size=f"{r['width']} x {r['height']}")
                        if key == "module":
                            row_bytes = (r["width"] * depth + 31) // 32 * 4
                            nbytes = row_bytes * r["height"]
                            if nbytes not in copies:
                                c = run_json(programs["module"] + ["memcpy", str(nbytes), "5"])
                                copies[nbytes] = nbytes / median(c["wall"]) if "wall" in c else None
                            row["memcpy_ratio"] = (nbytes / wall / copies[nbytes]) if copies[nbytes] else None
                    rotations.append(row)
                    if "error" not in row or row["error"] != "n/a":
                        figure = row["error"] if "error" in row else f"{row['mpx']:.1f} Mpx/s"
                        log(f"rotate {method} {depth} bits, {t} thread(s), {names[key]}: {figure}")

    # --- the 1-bit page turn
    sizes = [(1000, 800), (2000, 1600), (4000, 3000)] if quick else \
        [(5000, 4000), (10000, 8000), (20000, 15000), (40000, 30000)]
    pages = []
    for kind in ("mostly-white", "halftone"):
        for w, h in sizes:
            for key in ["module", "freeimage"]:
                if key not in programs:
                    continue
                r = run_json(programs[key] + ["page", kind, str(w), str(h), str(reps), str(budget)],
                             env, timeout=1800)
                row = {"kind": kind, "width": w, "height": h, "program": key}
                if "error" in r:
                    row["error"] = r["error"]
                else:
                    row.update(wall=median(r["wall"]), runs=len(r["wall"]))
                    if key == "module":
                        row.update(source_pool=r.get("source_pool"), result_pool=r.get("result_pool"))
                pages.append(row)
                log(f"page {kind} {w} x {h}, {names[key]}: {fmt_time(row.get('wall'))} {row.get('error', '')}")

    results = dict(run=run, quick=quick, reads=reads, rotations=rotations, pages=pages, names=names,
                   versions=versions, threads=threads, threads_setting=threads_setting,
                   width=width, height=height, info=info, sides={str(k): v for k, v in sides.items()})
    with open(saved, "w") as f:
        json.dump(results, f, indent=1)
    publish(results, args)


def publish(results, args):
    plots = make_plots(args.plots, results["rotations"], results["pages"], results["names"],
                       results["threads"])
    section = report(results, plots, os.path.dirname(os.path.abspath(args.out)))
    write_section(args.out, section)
    log(f"wrote {args.out}")


def make_plots(directory, rotations, pages, names, threads):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        log("python3-matplotlib is missing: no plots")
        return []
    made = []
    # time against page size, log-log
    fig, ax = plt.subplots(figsize=(7, 4.5))
    styles = {("module", "mostly-white"): ("C0", "o", "-"), ("module", "halftone"): ("C0", "s", "--"),
              ("freeimage", "mostly-white"): ("C1", "o", "-"), ("freeimage", "halftone"): ("C1", "s", "--")}
    for (key, kind), (colour, marker, line) in styles.items():
        pts = [(r["width"] * r["height"] / 1e6, r["wall"]) for r in pages
               if r["program"] == key and r["kind"] == kind and "wall" in r]
        if pts:
            ax.plot([p[0] for p in pts], [p[1] for p in pts], color=colour, marker=marker,
                    linestyle=line, label=f"{names[key]}, {kind}")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("page size (million pixels)")
    ax.set_ylabel("time of one quarter turn (s)")
    ax.set_title("1-bit page turned by 90 degrees")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    path = os.path.join(directory, "compare_page_turn.png")
    fig.savefig(path, dpi=110)
    plt.close(fig)
    made.append(path)

    # Mpx/s by method and depth, one thread and all threads
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.8), sharey=True)
    groups = [(m, d) for d in (8, 24) for m in METHODS]
    keys = ["module", "imagemagick", "graphicsmagick", "freeimage"]
    width = 0.8 / len(keys)
    for ax, t in zip(axes, (1, threads)):
        for i, key in enumerate(keys):
            values = []
            for m, d in groups:
                row = next((r for r in rotations if r["program"] == key and r["method"] == m
                            and r["depth"] == d and r["threads"] == t and "mpx" in r), None)
                values.append(row["mpx"] if row else 0)
            if any(values):
                ax.bar([g + (i - (len(keys) - 1) / 2) * width for g in range(len(groups))], values,
                       width, label=names[key], color=f"C{i}")
        if t > 1 and not any(r["program"] == "module" and r["threads"] == t and "mpx" in r
                             for r in rotations):
            ax.text(0.02, 0.97, "this module: n/a (no thread setting in this build)",
                    transform=ax.transAxes, va="top", fontsize=8, color="C0")
        ax.set_xticks(range(len(groups)))
        ax.set_xticklabels([f"{METHOD_NAMES[m]}\n{d} bits" for m, d in groups], fontsize=8)
        ax.set_yscale("log")
        ax.set_title("one thread" if t == 1 else f"all threads ({t})")
        ax.grid(True, axis="y", which="both", alpha=0.3)
    axes[0].set_ylabel("destination Mpx/s (log)")
    axes[0].legend(fontsize=8)
    fig.suptitle("Rotations: quarter turn, and 12.5 degrees by sampling method")
    fig.tight_layout()
    path = os.path.join(directory, "compare_rotations.png")
    fig.savefig(path, dpi=110)
    plt.close(fig)
    made.append(path)
    return made


def report(res, plots, report_dir):
    quick, reads, rotations, pages = res["quick"], res["reads"], res["rotations"], res["pages"]
    names, versions, threads = res["names"], res["versions"], res["threads"]
    width, height, info, run = res["width"], res["height"], res["info"], res["run"]
    sides = {int(k): v for k, v in res["sides"].items()}
    lines = [BEGIN, "", "## Side by side with the peer tools", ""]
    if quick:
        lines += ["Quick run (small sizes): the figures show that everything runs, not how fast.", ""]
    lines += [
        "Written by `scripts/compare`, which builds small programs on the public interfaces of "
        "Debian's peer libraries (`bench/peers/`, run as black boxes) and the module's own driver "
        "(`cut_compare`, bench preset: i386, Release), and runs the same work in each, in one run.",
        "",
        f"Run: {run['date']}; {run['machine']} (at the start).",
        "",
        "Versions: this module (i386, " + run["compiler"] + ", `-m32 -msse2 -mfpmath=sse`, no other `-march`); "
        + "; ".join(f"{versions[k]}" for k in versions) + " (Debian packages: "
        + ", ".join(run["packages"]) + ").",
        "",
        "The peers are Debian's native amd64 builds: what a user of this machine gets from them, "
        "against the module's i386 build (SSE2, eight vector registers and 32-bit general "
        "registers; the peers have 64-bit registers and twice as many). Ratios are the peer's time over the module's: above 1 the module is faster, "
        "**in bold** where it is behind.",
        "",
        "### CUT read, whole process",
        "",
        f"A {width} x {height} file ({width * height / 1e6:.1f} Mpixels): the line records of a "
        f"picture of glass marbles on a dithered cloth that `cut_compare sample` draws "
        f"({info['width']} x {info['height']}, {info['pixels_per_packet']:.1f} pixels a packet), "
        "repeated, with its PAL file. Each line ends with its terminator alone: the module's encoder "
        "ends a line whose last packet reaches the last pixel with an empty packet before the "
        "terminator, and ImageMagick's, GraphicsMagick's and FreeImage's readers refuse such "
        "lines (\"improper image header\"); DevIL and the module read both. Each program reads "
        "the file into memory and exits (the module as a host: it loads `libcutfilter.so` and "
        "calls `fltLoad`, keeping every line); medians of "
        f"{len(reads.get('module', {}).get('wall', []))} runs after a warm-up. Peak memory is the "
        "process's largest resident set, the decoded picture included "
        f"({width * height / 1e6:.1f} MB at one byte a pixel; ImageMagick and GraphicsMagick "
        "keep 16-bit samples).",
        "",
        "| reader | wall | CPU | peak memory | ratio (peer / module, wall) |",
        "|---|---|---|---|---|",
    ]
    base = median(reads.get("module", {}).get("wall"))
    for key, r in reads.items():
        if "error" in r:
            lines.append(f"| {names[key]} | {r['error']} | | | |")
            continue
        wall = median(r["wall"])
        ratio = None if key == "module" or not base else wall / base
        lines.append(f"| {names[key]} | {fmt_time(wall)} ({fmt_time(min(r['wall']))} to "
                     f"{fmt_time(max(r['wall']))}) | {fmt_time(median(r['cpu']))} | "
                     f"{median(r['peak']) / 1048576:.0f} MiB | {fmt_ratio(ratio)} |")

    lines += [
        "",
        "### Rotations",
        "",
        f"8 bits: {sides[8]} x {sides[8]} grey (the module: 8-bit with a grey palette); 24 bits: "
        f"{sides[24]} x {sides[24]} RGB; the same picture in every program (a ramp with noise, "
        "`bench/peers/content.h`). The quarter turn is +90 degrees; the others turn by 12.5 degrees, "
        "the destination growing to the turned picture. Rates are destination pixels per second "
        "inside the program (the source is made untimed), medians of up to three repetitions; "
        "\"ratio to memcpy\" is the module's byte rate over `memcpy` of the destination's bytes in "
        f"the same run, as in the table above. All threads: {threads}.",
        "",
        "Peers: " + "; ".join(f"{names[k]}: {v}" for k, v in PEER_METHODS.items()) + ". "
        "ImageMagick runs with its resource limits raised (`bench/peers/magick_policy.xml`): "
        "Debian's policy keeps at most 256 MiB of its pixel cache in memory and the rest on disk, "
        "which would measure the disk. \"(1 thread used)\": with all threads asked for, the "
        "program's CPU time stayed below 1.5 times its wall time.",
        "",
    ]
    if not res["threads_setting"]:
        lines += ["The module's kernel has no worker-thread setting in this build: its all-threads "
                  "rows are n/a.", ""]
    lines += [
        "| operation | bits | threads | module Mpx/s | ratio to memcpy | ImageMagick | GraphicsMagick "
        "| FreeImage | ratio to the fastest peer |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    behind = []
    for depth in (8, 24):
        for method in METHODS:
            for t in (1, threads):
                rows = {r["program"]: r for r in rotations
                        if r["method"] == method and r["depth"] == depth and r["threads"] == t}
                mod = rows.get("module", {})
                cells = []
                best = None
                for key in ("imagemagick", "graphicsmagick", "freeimage"):
                    r = rows.get(key)
                    if not r or "mpx" not in r:
                        cells.append("n/a" if not r or r.get("error") == "n/a" else r["error"])
                        continue
                    note = "" if t == 1 or r["cpu_ratio"] > 1.5 else " (1 thread used)"
                    cells.append(f"{r['mpx']:.1f}{note}")
                    if best is None or r["mpx"] > best[1]:
                        best = (key, r["mpx"])
                ratio = mod["mpx"] / best[1] if "mpx" in mod and best else None
                if ratio is not None and ratio < 1:
                    behind.append(f"{METHOD_NAMES[method]}, {depth} bits, "
                                  f"{'one thread' if t == 1 else 'all threads'}: {mod['mpx']:.1f} Mpx/s "
                                  f"against {names[best[0]]}'s {best[1]:.1f} ({1 / ratio:.2f}x faster "
                                  "than the module)" + LIMITS.get(method, ""))
                if "mpx" not in mod and t > 1 and best:
                    single = next((r for r in rotations if r["program"] == "module"
                                   and r["method"] == method and r["depth"] == depth
                                   and r["threads"] == 1 and "mpx" in r), None)
                    if single and single["mpx"] < best[1]:
                        behind.append(f"{METHOD_NAMES[method]}, {depth} bits, all threads: "
                                      f"{names[best[0]]} {best[1]:.1f} Mpx/s against the module's "
                                      f"{single['mpx']:.1f} on its one thread ({best[1] / single['mpx']:.2f}x; "
                                      "the kernel has no thread setting in this build)")
                modcell = f"{mod['mpx']:.1f}" if "mpx" in mod else ("n/a" if mod.get("error", "").startswith("n/a") else mod.get("error", "n/a"))
                if "mpx" in mod and t > 1 and mod["cpu_ratio"] < 1.5:
                    modcell += " (1 thread used)"
                mr = mod.get("memcpy_ratio")
                lines.append(f"| {METHOD_NAMES[method]} | {depth} | {t} | {modcell} | "
                             f"{f'{mr:.3f}' if mr else ''} | {' | '.join(cells)} | {fmt_ratio(ratio)} |")

    lines += [
        "",
        "### 1-bit page turn",
        "",
        "A compressed 1-bit page turned by 90 degrees as run lists (the module's run-list turn, "
        "called directly at every size with its destination cloned inside the timing; "
        "`RotateQuarterTurn` would expand pages of up to 18,000,000 bytes instead) against "
        "FreeImage turning the same page held plain (`FreeImage_Rotate`, 1 bit per pixel). Mostly "
        "white: margins and lines of type; halftone: a picture of soft waves screened with a "
        "16-pixel clustered-dot screen over the whole page. Medians of up to three turns (one when "
        "a turn takes longer than the budget); \"step\" is the time over the time of the next "
        "smaller page (the pixels grow about 4x each step).",
        "",
        "| page | size | module | step | FreeImage | step | ratio (FreeImage / module) | module's pools (source, result) |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for kind in ("mostly-white", "halftone"):
        prev, lost = {}, []
        for row in [r for r in pages if r["kind"] == kind and r["program"] == "module"]:
            fi = next((r for r in pages if r["kind"] == kind and r["program"] == "freeimage"
                       and r["width"] == row["width"] and r["height"] == row["height"]), {})
            cells = []
            for key, r in (("module", row), ("freeimage", fi)):
                if "wall" not in r:
                    cells += [r.get("error", "n/a"), ""]
                    continue
                step = r["wall"] / prev[key] if key in prev else None
                cells += [fmt_time(r["wall"]), f"{step:.1f}x" if step else ""]
                prev[key] = r["wall"]
            ratio = fi["wall"] / row["wall"] if "wall" in fi and "wall" in row else None
            if ratio is not None and ratio < 1:
                lost.append(f"{row['width']} x {row['height']} {fmt_time(row['wall'])} against "
                            f"{fmt_time(fi['wall'])} ({1 / ratio:.1f}x)")
            pools = (f"{row['source_pool'] / 1048576:.1f} MiB, {row['result_pool'] / 1048576:.1f} MiB"
                     if row.get("source_pool") else "")
            lines.append(f"| {kind} | {row['width']} x {row['height']} | {' | '.join(cells)} | "
                         f"{fmt_ratio(ratio)} | {pools} |")
        if lost:
            behind.append(f"1-bit page turn, {kind} page, FreeImage faster: " + "; ".join(lost)
                          + (LIMITS["page"] if kind == "halftone" else ""))

    for key, r in reads.items():
        if key != "module" and "wall" in r and base and median(r["wall"]) < base:
            behind.append(f"CUT read: {names[key]} {fmt_time(median(r['wall']))} against the "
                          f"module's {fmt_time(base)}")
    lines += ["", "### Where the module is behind", ""]
    lines += [f"- {b}." for b in behind] or ["- Nowhere in this run."]
    if plots:
        lines += [""]
        for path in plots:
            rel = os.path.relpath(path, report_dir)
            title = "1-bit page turn, time against page size" if "page" in path else \
                "Rotations, Mpx/s by method and depth"
            lines.append(f"![{title}]({rel})")
            lines.append("")
    lines += ["", END]
    return "\n".join(lines)


def write_section(path, section, begin=BEGIN, end=END):
    """Replaces the report's section between `begin` and `end`, or appends it."""
    text = ""
    if os.path.exists(path):
        with open(path) as f:
            text = f.read()
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        tail = rest.split(end, 1)[1]
        text = head + section + tail
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + section + "\n"
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
