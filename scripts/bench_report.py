#!/usr/bin/env python3
"""Writes docs/PERFORMANCE.md from the JSON output of cutfilter_bench.

Every benchmark reports the bytes of one iteration in its "bytes" counter;
its ratio is its byte rate over the rate of memcpy/<bytes> in the same run.
The targets are ratios to memcpy, destination pixels per second for the
general rotation, or, where a measured floor bounds an operation, a share
of the rate of its floor benchmark in the same run (bench/PERFORMANCE_NOTES.md
says what each floor leaves out).
"""
import json
import re
import sys

# (name pattern, kind, value, what the target is called). A "floor" target's
# value is (the name's part to replace, the floor's in its place, the share).
TARGETS = [
    (r"^DecodeCutLine/flat/", "floor", ("DecodeCutLine/", "DecodeFloor/", 0.45), "run-heavy"),
    (r"^DecodeCutLine/photo/", "floor", ("DecodeCutLine/", "DecodeFloor/", 0.5), "photo-like"),
    (r"^EncodeCutLine/flat/", "floor", ("EncodeCutLine/", "EncodeFloor/", 0.5), "run-heavy"),
    (r"^EncodeCutLine/photo/", "ratio", 0.1, "photo-like"),
    (r"^fltLoad/memory/", "floor", ("fltLoad/", "LoadFloor/", 0.7), ""),
    (r"^RotateQuarterTurn/8bpp/8192x8192/", "ratio", 0.1, ""),
    (r"^RotateAnyAngle/nearest/8bpp/", "pixels", 150e6, ""),
    (r"^RotateAnyAngle/cubic/24bpp/", "pixels", 15e6, ""),
]


def clean_name(name):
    return re.sub(r"/(min_time|iterations):[^/]*", "", name)


def rate(value, unit):
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if value >= scale:
            return f"{value / scale:.2f} {prefix}{unit}"
    return f"{value:.0f} {unit}"


SIZE = re.compile(r"^\d+(x\d+)?(to\d+x\d+)?B?$")


def split_name(name, bytes_):
    """(operation, size): the size is the part of the name that is one."""
    parts = name.split("/")
    if parts[0] in ("memcpy", "memset"):
        return parts[0], f"{bytes_:,.0f} B"
    sizes = [p for p in parts if SIZE.match(p)]
    operation = " ".join(p for p in parts if not SIZE.match(p))
    return operation, (sizes[-1] if sizes else f"{bytes_:,.0f} B")


# The side-by-side section that scripts/compare writes into the same report
# between these two lines; a new report keeps it as it stands.
COMPARISON_BEGIN = "<!-- side-by-side comparison:"
COMPARISON_END = "<!-- end of the side-by-side comparison -->"
# And the folder and largest-image section (bench/peers/folders.py).
FOLDERS_BEGIN = "<!-- folder and large-image benchmarks:"
FOLDERS_END = "<!-- end of the folder and large-image benchmarks -->"
# The same for the amd64 cutconv.
FOLDERS64_BEGIN = "<!-- folder and large-image benchmarks, cutconv for amd64:"
FOLDERS64_END = "<!-- end of the folder and large-image benchmarks, cutconv for amd64 -->"
# And the thread scaling (bench/peers/threads.py).
THREADS_BEGIN = "<!-- thread scaling:"
THREADS_END = "<!-- end of the thread scaling -->"
# And the colour quantiser's (bench/peers/quantise.py).
QUANTISER_BEGIN = "<!-- colour quantiser benchmark:"
QUANTISER_END = "<!-- end of the colour quantiser benchmark -->"
# And the Python package's decode (bench/peers/python_decode.py).
PYTHON_BEGIN = "<!-- Python decode benchmark:"
PYTHON_END = "<!-- end of the Python decode benchmark -->"


def kept_comparison(path, begin=COMPARISON_BEGIN, end_mark=COMPARISON_END):
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return ""
    start = text.find(begin)
    end = text.find(end_mark, start)
    if start < 0 or end < 0:
        return ""
    return text[start:end + len(end_mark)]


def main(json_path, out_path):
    with open(json_path) as f:
        run = json.load(f)
    # With repetitions, the medians; otherwise the single runs.
    medians = [b for b in run["benchmarks"]
               if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"]
    if medians:
        for b in medians:
            b["name"] = b.get("run_name", b["name"].removesuffix("_median"))
        results = medians
    else:
        results = [b for b in run["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    memcpy = {}
    by_name = {}
    for b in results:
        name = clean_name(b["name"])
        by_name[name] = b.get("bytes_per_second")
        if name.startswith("memcpy/") and "bytes_per_second" in b:
            memcpy[int(b["bytes"])] = b["bytes_per_second"]

    rows = []
    missed = 0
    for b in results:
        name = clean_name(b["name"])
        if b.get("error_occurred"):
            rows.append((*split_name(name, 0), "error: " + b.get("error_message", ""), "", "", "no"))
            missed += 1
            continue
        bytes_ = int(b.get("bytes", 0))
        bps = b.get("bytes_per_second", 0.0)
        ips = b.get("items_per_second")
        limit = memcpy.get(bytes_)
        ratio = bps / limit if limit else None
        throughput = rate(bps, "B/s")
        if ips is not None:
            throughput += f", {rate(ips, 'px/s')}"
        target_text, met = "", ""
        for pattern, kind, value, label in TARGETS:
            if re.search(pattern, name):
                if kind == "ratio":
                    target_text = f"ratio >= {value:g}"
                    ok = ratio is not None and ratio >= value
                elif kind == "floor":
                    part, floor_part, share = value
                    floor_name = name.replace(part, floor_part, 1)
                    floor = by_name.get(floor_name)
                    target_text = f">= {share:g} x {floor_name.split('/')[0]}"
                    if floor:
                        target_text += f" (now {bps / floor:.2f})"
                    ok = bool(floor) and bps >= share * floor
                else:
                    target_text = f">= {value / 1e6:g} Mpx/s"
                    ok = ips is not None and ips >= value
                if label:
                    target_text += f" ({label})"
                met = "yes" if ok else "**no**"
                missed += 0 if ok else 1
        rows.append((*split_name(name, bytes_), throughput,
                     f"{ratio:.3f}" if ratio is not None else "", target_text, met))

    context = run.get("context", {})
    lines = [
        "# Performance",
        "",
        "Written by `scripts/bench` from a run of `cutfilter_bench` (bench preset: linux-i386, Release,",
        "`g++ -m32 -msse2 -mfpmath=sse`, no other `-march` flags; the C library's",
        "`memcpy` and `memset` pick their vector forms at run time). Ratios are the operation's byte rate",
        "over the rate of `memcpy` of the same number of bytes in the same run (CPU time), so they hold",
        "while the machine's speed varies; each figure is the median of "
        f"{'the repetitions' if medians else 'one run'}. Bytes are pixels for the codec and the load and",
        "save, the bitmap's rows for the transforms, and the destination's rows for the general rotation.",
        "",
        f"Run: {context.get('date', '?')}, {context.get('num_cpus', '?')} CPUs at "
        f"{context.get('mhz_per_cpu', '?')} MHz, load average "
        f"{', '.join(f'{x:.2f}' for x in context.get('load_avg', [])) or '?'}.",
        "",
        "| operation | size | throughput | ratio to memcpy | target | met |",
        "|---|---|---|---|---|---|",
    ]
    lines += [f"| {' | '.join(r)} |" for r in rows]
    extra = [b for b in results if "source_pool_bytes" in b]
    if extra:
        lines += ["", "Memory of the run-list quarter turn (1 bit, compressed):", ""]
        for b in extra:
            page = "/".join(clean_name(b["name"]).split("/")[-2:])
            lines.append(
                f"- {page}: source pool {b['source_pool_bytes']:,.0f} bytes, result pool "
                f"{b['result_pool_bytes']:,.0f} bytes, peak resident memory "
                f"{b['peak_rss_growth_bytes']:,.0f} bytes above its level before the turn "
                f"(the page uncompressed would be {b['bytes']:,.0f} bytes).")
    lines += ["", f"Targets missed in this run: {missed}.", ""]
    try:
        with open("bench/PERFORMANCE_NOTES.md") as f:
            lines += [f.read().rstrip(), ""]
    except FileNotFoundError:
        pass
    for begin, end in ((COMPARISON_BEGIN, COMPARISON_END), (FOLDERS_BEGIN, FOLDERS_END),
                       (THREADS_BEGIN, THREADS_END), (FOLDERS64_BEGIN, FOLDERS64_END),
                       (QUANTISER_BEGIN, QUANTISER_END), (PYTHON_BEGIN, PYTHON_END)):
        comparison = kept_comparison(out_path, begin, end)
        if comparison:
            lines += [comparison, ""]
    with open(out_path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
