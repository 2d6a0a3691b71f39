#!/usr/bin/python3
"""The Python package's decode of CUT files into numpy, beside Pillow and the C library.

Three routes to the same H x W uint8 array of palette indexes, per file:
  - the C library: cut_api_decode (bench/peers/api_decode.c), a reader opened
    on the path, its palette, a caller buffer, every row, timed in its own
    process with the monotonic clock;
  - Python: cutfilter.read(path) (pixels and palette) over the same
    libcutfilter.so.0, timed in this process with time.perf_counter;
  - Pillow: numpy.asarray(PIL.Image.open(png)) of the 8-bit palette PNG that
    `cutconv decode` writes for the same CUT file, timed the same way: what a
    user would otherwise do.
Each route runs until it has spent a time budget or a number of runs (at
least five); the best run and the median are kept. The goals: Python at
least as fast as Pillow from the PNG, and within 1.5 times the C library.

The files, made in --work from the tree's generators:
  small, 64 x 300: a piece of the marbles picture (make_samples --marbles), cutconv encode;
  medium, the marbles picture itself, 1419 x 1001 (make_samples);
  medium photo, 1000 x 1400: an ImageMagick fractal "photograph" reduced to
    256 colours (dithered, so short runs and literals), cutconv encode;
  large, 8000 x 8000: the marbles picture tiled (as folders.py makes it), cutconv encode.

Writes its section of docs/PERFORMANCE.md between the markers below, which
scripts/bench keeps:

  bench/peers/python_decode.py --cutconv build/bench-x86_64/cutconv \\
      --sample-maker build/bench-x86_64/samples/make_samples \\
      --decoder build/bench-x86_64/bench/peers/cut_api_decode \\
      --library build/bench-x86_64/api/libcutfilter.so.0 \\
      --work build/compare/python --out docs/PERFORMANCE.md [--report-only]
"""
import argparse
import datetime
import gc
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import machine, package_versions, write_section  # noqa: E402
from folders import write_big_png  # noqa: E402

BEGIN = "<!-- Python decode benchmark: written by scripts/compare --python -->"
END = "<!-- end of the Python decode benchmark -->"
GOAL_OVER_C = 1.5
BUDGET_S = 2.0
MAX_RUNS = 500
MIN_RUNS = 5


def log(text):
    print(f"== {text}", file=sys.stderr, flush=True)


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_files(args, quick):
    """[(name, CUT path, PNG path)]: the CUT files and the PNG files cutconv decode writes for them."""
    work = args.work
    os.makedirs(work, exist_ok=True)
    marbles = os.path.join(work, "medium.cut")
    run([args.sample_maker, "--marbles", marbles, "1"])
    run([args.cutconv, "decode", "-q", "-f", "-o", os.path.join(work, "marbles-source.png"), marbles])
    sources = {
        "small": ["convert", os.path.join(work, "marbles-source.png"), "-crop", "64x300+600+300", "+repage"],
        "photo": ["convert", "-seed", "1", "-size", "1000x1400", "plasma:fractal", "-blur", "0x1",
                  "-colors", "256"],
    }
    files = [("small", "64 x 300, a piece of the marbles picture"),
             ("medium", "1419 x 1001, the marbles picture"),
             ("photo", "1000 x 1400, a fractal photograph in 256 colours, dithered")]
    side = 2000 if quick else 8000
    files.append(("large", f"{side} x {side}, the marbles picture tiled"))
    out = []
    for name, what in files:
        cut = os.path.join(work, name + ".cut")
        if name in sources:
            source = os.path.join(work, name + "-source.png")
            run(sources[name] + ["PNG8:" + source])
            run([args.cutconv, "encode", "-q", "-f", "-o", cut, source])
        elif name == "large":
            source = os.path.join(work, "large-source.png")
            write_big_png(os.path.join(work, "marbles-source.png"), source, side)
            run([args.cutconv, "encode", "-q", "-f", "-o", cut, source])
        png = os.path.join(work, name + ".png")
        run([args.cutconv, "decode", "-q", "-f", "-o", png, cut])
        out.append((name, what, cut, png))
    return out


def timed(operation, budget=BUDGET_S):
    """(best, median, runs) of `operation` in seconds."""
    gc.collect()
    operation()  # once untimed: the file in the page cache, the code warm
    times = []
    spent = 0.0
    while len(times) < MIN_RUNS or (spent < budget and len(times) < MAX_RUNS):
        start = time.perf_counter()
        operation()
        times.append(time.perf_counter() - start)
        spent += times[-1]
    return min(times), statistics.median(times), len(times)


def c_library(decoder, cut):
    """The C program's (best, median, runs) into a fresh buffer each time, and
    into one buffer reused; as many runs as fit the budget."""
    # A first short run to learn how many repetitions fit the budget.
    probe = json.loads(subprocess.run([decoder, "3", cut], check=True, capture_output=True,
                                      text=True).stdout.splitlines()[-1])
    runs = max(MIN_RUNS, min(MAX_RUNS, int(BUDGET_S / max(probe["best_s"], 1e-6))))
    result = json.loads(subprocess.run([decoder, str(runs), cut], check=True, capture_output=True,
                                       text=True).stdout.splitlines()[-1])
    if "error" in result:
        raise RuntimeError(f"{cut}: {result['error']}")
    return ((result["best_s"], result["median_s"], result["runs"]),
            (result["reused_best_s"], result["reused_median_s"], result["runs"]))


def measure(args):
    os.environ["CUTFILTER_LIBRARY"] = os.path.abspath(args.library)
    sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
    import numpy
    from PIL import Image

    import cutfilter

    started = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
               "machine": machine()}
    rows = []
    for name, what, cut, png in make_files(args, args.quick):
        pixels, _ = cutfilter.read(cut)
        same = numpy.array_equal(pixels, numpy.asarray(Image.open(png)))
        height, width = pixels.shape
        del pixels
        row = {"name": name, "what": what, "width": width, "height": height, "same": same,
               "cut_bytes": os.path.getsize(cut), "png_bytes": os.path.getsize(png)}
        row["c"], row["c_reused"] = c_library(args.decoder, cut)
        row["python"] = timed(lambda: cutfilter.read(cut))
        row["pillow"] = timed(lambda: numpy.asarray(Image.open(png)))
        rows.append(row)
        log(f"{name}: C {row['c'][0] * 1e3:.3f} ms ({row['c_reused'][0] * 1e3:.3f} ms reused), Python {row['python'][0] * 1e3:.3f} ms, "
            f"Pillow {row['pillow'][0] * 1e3:.3f} ms")
    versions = package_versions(["python3", "python3-numpy", "python3-pil", "python3-cffi"])
    return dict(started, load_after=os.getloadavg(), versions=versions, quick=args.quick, rows=rows)


def ms(seconds):
    value = seconds * 1e3
    return f"{value:.3f} ms" if value < 1 else f"{value:.2f} ms" if value < 100 else f"{value:.0f} ms"


def load_text(values):
    return ", ".join(f"{x:.2f}" for x in values)


def report(res):
    out = [BEGIN, "", "## Python: CUT into numpy, beside Pillow and the C library", "",
           f"Measured {res['date']} by `scripts/compare --python` on {res['machine']} (at the start; "
           f"other work may have shared the machine; load average {load_text(res['load_after'])} at the "
           f"end). {', '.join(res['versions'])}.", "",
           "Three routes to the same H x W uint8 array of palette indexes (`bench/peers/python_decode.py`): "
           "the **C library** (`bench/peers/api_decode.c`: a reader opened on the path, its companion PAL and "
           "colours, every row in one `cutfilter_reader_read_rows` call into a caller buffer of W x H bytes, "
           "timed inside its process; the buffer either `malloc`ed fresh each time, as a program that keeps "
           "the pixels does, or one buffer reused, allocated and written before the runs: the decode alone); "
           "**Python**, `cutfilter.read(path)` (pixels and palette, the same "
           "amd64 Release `libcutfilter.so.0` of the bench-x86_64 preset through cffi); and **Pillow**, "
           "`numpy.asarray(PIL.Image.open(png))` of the 8-bit palette PNG that `cutconv decode` writes for "
           "the same CUT file (what a user would otherwise do). The files are in the page cache (one "
           "untimed run first). Each route runs for about "
           f"{BUDGET_S:g} s (at least {MIN_RUNS} runs); the table gives the best run, the median in "
           "parentheses, and ratios of the best runs (to the faster of the two C figures). Goals: Python no "
           f"slower than Pillow from the PNG, and within {GOAL_OVER_C:g} times the C library.", "",
           "| file | size | CUT / PNG bytes | C library, fresh buffer | C library, buffer reused | Python | "
           "Pillow from PNG | Python / C | Python / Pillow | goal met |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---|"]
    met_all = True
    for r in res["rows"]:
        c, py, pil = min(r["c"][0], r["c_reused"][0]), r["python"][0], r["pillow"][0]
        over_c, over_pil = py / c, py / pil
        met = over_c <= GOAL_OVER_C and over_pil <= 1 and r["same"]
        met_all &= met
        cell = lambda t: f"{ms(t[0])} ({ms(t[1])})"
        out.append(f"| {r['name']} | {r['what']} | {r['cut_bytes']:,} / {r['png_bytes']:,} | {cell(r['c'])} | "
                   f"{cell(r['c_reused'])} | {cell(r['python'])} | {cell(r['pillow'])} | {over_c:.2f} | {over_pil:.2f} | "
                   f"{'yes' if met else '**no**'}{'' if r['same'] else ' (the arrays differ)'} |")
    small = res["rows"][0]
    fixed_us = (small["python"][0] - min(small["c"][0], small["c_reused"][0])) * 1e6
    out += ["", f"Both goals on every file: {'met' if met_all else '**missed**'}.", "",
            "The Python route is the C library's decode plus a fixed cost of "
            f"{fixed_us:.0f} microseconds a file on this run (on the small file; the reader's object, its palette array and a dozen cffi calls); the rows go straight "
            "into the numpy array's buffer in one C call (`ffi.from_buffer`), with no copy and no Python "
            "loop, and the GIL is released during the call (cffi's ABI mode does so for every call). So "
            "the ratio to the C library is near 1 from the medium files up and at its highest on the "
            "smallest file, where that fixed cost is a share of a decode of some tens of microseconds. "
            "On the large file a fresh `malloc`ed buffer costs the C program the first writes to its "
            "pages (4 KiB each; glibc maps so large a block anew each time), while numpy asks the kernel "
            "for huge pages for large arrays (`madvise`), so Python's fresh array costs about what the "
            "reused buffer does. "
            "Pillow pays for inflating the PNG's zlib stream and its filters, which run-length lines do "
            "not need.", "", END]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cutconv", required=True)
    parser.add_argument("--sample-maker", required=True, help="make_samples, run as: PROGRAM --marbles FILE 1")
    parser.add_argument("--decoder", required=True, help="cut_api_decode")
    parser.add_argument("--library", required=True, help="libcutfilter.so.0 of the same build")
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--quick", action="store_true", help="a 2000 x 2000 large file")
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()
    saved = os.path.join(args.work, "python-results.json")
    if not args.report_only:
        res = measure(args)
        with open(saved, "w") as f:
            json.dump(res, f, indent=1)
    if not os.path.exists(saved):
        log(f"no results in {saved}: nothing to report")
        return
    with open(saved) as f:
        res = json.load(f)
    write_section(args.out, report(res), BEGIN, END)
    log(f"wrote the Python decode section of {args.out}")


if __name__ == "__main__":
    main()
