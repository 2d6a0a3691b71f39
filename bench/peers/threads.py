#!/usr/bin/env python3
"""Thread scaling of fltLoad and fltSave inside one process, on Linux and under Wine.

Runs cut_threads (bench/threads/) of the bench preset natively and cut_threads.exe of
windows-i686 under Wine, one after the other in one run, and writes the thread-scaling
section of docs/PERFORMANCE.md with its plot (compare_threads.png). Each case runs on 1, 2,
4, 8 ... and all processors' threads at once, every thread with its own file; "scaling" is
the crew's rate over the threads times one thread's rate (goal: at least 0.75). The
decode rows are the host file operations' yardstick: the same lines decoded from memory with
no module call, file or lock, so their scaling is what the machine allowed while the others
ran; the files rows are the default file operations': the same file's bytes read or written
whole through the C library, with no module call, so their scaling is what the system's
file calls allowed threads of one process.
"""
import argparse
import datetime
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import machine, write_section  # noqa: E402

BEGIN = "<!-- thread scaling: written by scripts/compare -->"
END = "<!-- end of the thread scaling -->"
GOAL = 0.75
PLATFORMS = (("linux", "Linux (i386)"), ("wine", "Windows (i686) under Wine"))


def log(text):
    print(text, file=sys.stderr, flush=True)


def run_program(cmd, env=None):
    load_before = os.getloadavg()
    out = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=3600)
    rows = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if line.startswith("{"):
            rows.append(json.loads(line))
    if out.returncode != 0 and not rows:
        rows.append({"case": "?", "threads": 0, "error": (out.stderr or "exit %d" % out.returncode)[-300:]})
    return {"rows": rows, "load_before": load_before, "load_after": os.getloadavg()}


def make_plot(res, directory):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, 2, figsize=(11, 4), sharey=True)
    for ax, (key, title) in zip(axes, PLATFORMS):
        runs = res.get(key, {}).get("rows", [])
        for case in dict.fromkeys(r["case"] for r in runs):
            pts = sorted((r["threads"], r["scaling"]) for r in runs if r["case"] == case and "scaling" in r)
            if pts:
                style = ":" if is_yardstick(case) else "-"
                ax.plot([p[0] for p in pts], [p[1] for p in pts], style, marker="o", label=case)
        ax.axhline(GOAL, color="grey", linestyle="--", linewidth=1)
        ax.set_title(title)
        ax.set_xlabel("threads")
        ax.set_ylim(0, 1.15)
        ax.grid(alpha=0.3)
    axes[0].set_ylabel("rate / (threads x one thread's rate)")
    axes[0].legend(fontsize=7)
    fig.tight_layout()
    path = os.path.join(directory, "compare_threads.png")
    fig.savefig(path, dpi=90)
    plt.close(fig)
    return path


def is_yardstick(case):
    return case.startswith(("decode/", "files/"))


def yardstick_of(case):
    """fltLoad/default/small -> files/read/small; fltSave/default/... -> files/write/...;
    host file operations -> decode/memory/SIZE."""
    op, files, size = case.split("/")
    if files == "default":
        return f"files/{'read' if op == 'fltLoad' else 'write'}/{size}"
    return f"decode/memory/{size}"


def load_text(values):
    return ", ".join(f"{x:.2f}" for x in values)


def report(res, plot, report_dir):
    lines = [BEGIN, "", "## Threads inside one process", "",
             f"Measured {res['date']} by `scripts/compare` on {res['machine']} (at the start; other work "
             "may have shared the machine). `cut_threads` (bench/threads/): a crew of host threads in one "
             "process, each calling the module's `fltLoad` or `fltSave` at the same time as the others on "
             "a file of its own: small, 64 x 300 (a few hundred short lines; 400 calls a thread a round), "
             "or large, the marbles picture 1419 x 1001 (4 calls a round); with the module's default file "
             "operations (real files in one temporary folder) or with host file operations (each thread's "
             "own in-memory files behind its own user word). Rate: calls per second of wall time over the "
             "whole crew, best of three runs. Scaling: the rate over the threads times one thread's rate; "
             f"goal at least {GOAL}. The yardsticks make no module call: the decode rows decode the "
             "same lines from memory with no file or lock (their scaling is what the machine gave this "
             "run; the yardstick of the host file operations), and the files rows read or write the "
             "same file's bytes whole through the C library's files (fopen, one fread or fwrite, fclose) "
             "in the same folder (their scaling is what the system's file calls gave threads of one "
             "process; the yardstick of the default file operations, a load's read and a save's write). "
             "\"Over the yardstick\" is the case's scaling over its yardstick's at the same size and "
             "thread count: about 1 or more when the module loses nothing beyond what the machine and "
             "the system give. Both platforms in the same run, one after the other (their load averages "
             "below).", ""]
    for key, title in PLATFORMS:
        run = res.get(key)
        if not run:
            lines += [f"### {title}", "", "Not run.", ""]
            continue
        lines += [f"### {title}", "",
                  f"Load average {load_text(run['load_before'])} before, {load_text(run['load_after'])} after.", "",
                  "| case | threads | calls/s | scaling | yardstick's scaling | over the yardstick | goal |",
                  "|---|---:|---:|---:|---:|---:|---|"]
        yard = {}
        for r in run["rows"]:
            if is_yardstick(r["case"]) and "scaling" in r:
                yard[(r["case"], r["threads"])] = r["scaling"]
        for r in run["rows"]:
            if "error" in r:
                lines.append(f"| {r['case']} | {r['threads']} | error: {r['error']} | | | | |")
                continue
            y = yard.get((yardstick_of(r["case"]), r["threads"]))
            goal = ""
            if not is_yardstick(r["case"]) and r["threads"] > 1:
                goal = "met" if r["scaling"] >= GOAL else "**missed**"
            own = y is None or is_yardstick(r["case"])
            yardstick = "" if own else f"{y:.2f}"
            over = "" if own or not y else f"{r['scaling'] / y:.2f}"
            lines.append(f"| {r['case']} | {r['threads']} | {r['calls_per_second']:,.0f} | {r['scaling']:.2f} | "
                         f"{yardstick} | {over} | {goal} |")
        lines.append("")
    if plot:
        lines += [f"![Thread scaling of fltLoad and fltSave]({os.path.relpath(plot, report_dir)})", ""]
    lines.append(END)
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--linux", required=True, help="cut_threads of the bench preset")
    ap.add_argument("--windows", help="cut_threads.exe of windows-i686 (run under Wine)")
    ap.add_argument("--wineprefix", help="the Wine prefix of the windows-i686 build")
    ap.add_argument("--seconds", default="0.6", help="rounds per case and thread count")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--plots", required=True)
    ap.add_argument("--report-only", action="store_true")
    args = ap.parse_args()
    saved = os.path.join(args.work, "threads-results.json")
    os.makedirs(args.work, exist_ok=True)
    os.makedirs(args.plots, exist_ok=True)
    if not args.report_only:
        res = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
               "machine": machine()}
        log("thread scaling: Linux")
        res["linux"] = run_program([args.linux, args.seconds])
        if args.windows and os.path.exists(args.windows):
            log("thread scaling: Windows under Wine")
            env = dict(os.environ, WINEDEBUG="-all")
            if args.wineprefix:
                env["WINEPREFIX"] = args.wineprefix
            res["wine"] = run_program(["wine", args.windows, args.seconds], env)
        with open(saved, "w") as f:
            json.dump(res, f, indent=1)
    with open(saved) as f:
        res = json.load(f)
    plot = make_plot(res, args.plots)
    write_section(args.out, report(res, plot, os.path.dirname(os.path.abspath(args.out))), BEGIN, END)
    log(f"wrote {args.out}")


if __name__ == "__main__":
    main()
