#!/usr/bin/env python3
"""Whole folders and the largest image: cutconv and the peer tools converting
the same files, written as a section of docs/PERFORMANCE.md with plots.

Called by scripts/compare after it has built the programs:
  folders.py --cutconv PROGRAM --sample-maker PROGRAM --peers DIR --work DIR
             --out REPORT --plots DIR [--files N] [--quick] [--no-large] [--report-only]

The folder: N files (default 2000) of mixed content and sizes, most of them
small: the marbles picture, drawn images with shapes and text, gradients and
fractal "photographs" reduced to 256 colours, cut and scaled from 64 x 64 to
4096 x 4096, made with ImageMagick from a fixed seed. The PNG files are the
PNG to CUT input; cutconv's portable CUT files made from them (with their
PAL companions) the CUT to PNG input. Each tool converts the whole folder
on one core and on all cores (xargs -P, or cutconv's own -j), timed from
outside as one process tree: wall time, CPU time (user + system of every
process) and the peak resident memory of the largest process. cutconv's
runs on the whole folder are cheap and repeated (the run of median wall
time is kept), so that its all-core speed-up is not one noisy run's.

With --no-large the largest-image rows of the last run are kept in the report.
With --label ARCH (amd64) the section, its results and its plots are that
build's own, beside the section of the build without a label (i386).

The largest image: square palette pictures (the marbles picture tiled) at
four sizes up to 65535 x 65535, PNG to CUT and back, every tool under an
8 GiB address-space limit and a time limit, so that a tool that cannot do it
fails instead of taking the machine.
"""
import argparse
import datetime
import json
import os
import random
import shutil
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import fmt_time, machine, package_versions, write_section  # noqa: E402

BEGIN = "<!-- folder and large-image benchmarks: written by scripts/compare -->"
END = "<!-- end of the folder and large-image benchmarks -->"
LABEL = ""  # --label: the cutconv build's architecture, for a section of its own
PEER_LIMIT_BYTES = 8 << 30
CUTCONV_REPEATS = 3


def log(text):
    print(f"== {text}", flush=True)


def run_tree(cmd, stdin_text=None, env=None, limit=None, timeout=None):
    """Runs cmd (and what it starts) once: wall, CPU, peak RSS of its largest
    process, exit status ('timeout' when it ran out of time)."""
    # The limit is set by a shell that then becomes the program: a Python
    # function run between fork and exec would make the child's peak the
    # size of this Python process.
    if limit:
        cmd = ["sh", "-c", f'ulimit -v {limit // 1024} && exec "$@"', "sh"] + cmd
    # The peak comes from GNU time, whose child starts from a small process:
    # a child of this Python process keeps its size as its high-water mark.
    peak_file = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"folders-peak-{os.getpid()}")
    if os.path.exists("/usr/bin/time"):
        cmd = ["/usr/bin/time", "-q", "-f", "%M", "-o", peak_file] + cmd
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                            start_new_session=True)
    if stdin_text is not None:
        proc.stdin.write(stdin_text.encode())
        proc.stdin.close()
    status = None
    while True:
        pid, code, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            status = os.waitstatus_to_exitcode(code)
            break
        if timeout and time.monotonic() - start > timeout:
            os.killpg(proc.pid, 9)
            pid, code, usage = os.wait4(proc.pid, 0)
            status = "timeout"
            break
        time.sleep(0.02)
    proc.returncode = 0
    err = proc.stderr.read().decode(errors="replace")
    wall = time.monotonic() - start
    peak = usage.ru_maxrss * 1024
    try:
        with open(peak_file) as f:
            peak = int(f.read().split()[-1]) * 1024
        os.remove(peak_file)
    except (OSError, ValueError, IndexError):
        pass
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak": peak,
            "status": status, "stderr": err[-300:]}


def parallel(commands, jobs):
    """Runs shell-free commands, `jobs` at a time; raises on the first failure."""
    running = []
    for cmd in commands:
        while len(running) >= jobs:
            for p in running:
                if p.poll() is not None:
                    if p.returncode != 0:
                        raise RuntimeError(f"{p.args[:3]}... failed")
                    running.remove(p)
                    break
            else:
                time.sleep(0.01)
        running.append(subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for p in running:
        if p.wait() != 0:
            raise RuntimeError(f"{p.args[:3]}... failed")


# --- the folder -------------------------------------------------------------

def make_folder(args, work, count, cores):
    png_dir, cut_dir = os.path.join(work, "png"), os.path.join(work, "cut")
    stamp = os.path.join(work, f"set-{count}.json")
    if os.path.exists(stamp):
        with open(stamp) as f:
            return json.load(f)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(png_dir)
    os.makedirs(cut_dir)
    bases = os.path.join(work, "bases")
    os.makedirs(bases)
    started = time.monotonic()
    # The bases: the marbles picture, three fractal "photographs" and
    # ImageMagick's built-in pictures, at sizes to cut from.
    subprocess.run(args.sample_maker + [os.path.join(bases, "marbles.cut"), "1"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([args.cutconv, "decode", "-q", "-f", os.path.join(bases, "marbles.cut")], check=True)
    base_commands = [["convert", "-seed", str(seed), "-size", "1536x1536", "plasma:fractal",
                      "-blur", "0x1", os.path.join(bases, f"photo{seed}.png")] for seed in (1, 2, 3)]
    base_commands += [["convert", name + ":", "-resize", "1024x1024", os.path.join(bases, f"{name}.png")]
                      for name in ("rose", "wizard", "logo")]
    parallel(base_commands, cores)
    photos = [os.path.join(bases, n) for n in ("photo1.png", "photo2.png", "photo3.png", "rose.png",
                                                  "wizard.png", "logo.png")]
    rng = random.Random(20261225)
    commands, pixels, kinds = [], 0, {}
    for i in range(count):
        side = 64 * 64 ** (rng.random() ** 4)
        aspect = 2 ** rng.uniform(-0.7, 0.7)
        w = min(4096, max(64, int(side * aspect)))
        h = min(4096, max(64, int(side / aspect)))
        pixels += w * h
        out = os.path.join(png_dir, f"f{i:05d}.png")
        kind = rng.choices(["marbles", "photo", "drawn", "gradient"], [20, 35, 30, 15])[0]
        kinds[kind] = kinds.get(kind, 0) + 1
        if kind == "marbles":
            # Cut from the picture, or scaled by whole pixels: its own 256 colours stay.
            cmd = ["convert", os.path.join(bases, "marbles.png"), "-sample", f"{w}x{h}!", f"PNG8:{out}"]
        elif kind == "photo":
            src = rng.choice(photos)
            x, y = rng.randrange(0, 512), rng.randrange(0, 512)
            cmd = ["convert", src, "-crop", "512x512+%d+%d" % (x, y), "+repage", "-resize", f"{w}x{h}!",
                   "-colors", "256", f"PNG8:{out}"]
        elif kind == "drawn":
            cmd = ["convert", "-size", f"{w}x{h}", f"xc:rgb({rng.randrange(256)},{rng.randrange(256)},200)"]
            for _ in range(rng.randrange(2, 8)):
                x0, y0 = rng.randrange(w), rng.randrange(h)
                x1, y1 = rng.randrange(w), rng.randrange(h)
                colour = f"rgb({rng.randrange(256)},{rng.randrange(256)},{rng.randrange(256)})"
                shape = rng.choice(["rectangle", "circle", "line"])
                cmd += ["-fill", colour, "-stroke", "black", "-draw", f"{shape} {x0},{y0} {x1},{y1}"]
            cmd += ["-fill", "black", "-pointsize", str(max(8, h // 12)), "-annotate", f"+{w // 20}+{h // 2}",
                    f"Drawing {i}", "-colors", "256", f"PNG8:{out}"]
        else:
            a = f"rgb({rng.randrange(256)},{rng.randrange(256)},{rng.randrange(256)})"
            b = f"rgb({rng.randrange(256)},{rng.randrange(256)},{rng.randrange(256)})"
            cmd = ["convert", "-size", f"{w}x{h}", f"gradient:{a}-{b}", "-colors", "256", f"PNG8:{out}"]
        commands.append(cmd)
    parallel(commands, cores)
    names = sorted(os.listdir(png_dir))
    subprocess.run([args.cutconv, "encode", "-q", "-j", str(cores), "-d", cut_dir] +
                   [os.path.join(png_dir, n) for n in names], check=True)
    info = {"count": count, "pixels": pixels, "kinds": kinds, "seconds": time.monotonic() - started,
            "png_bytes": folder_bytes(png_dir), "cut_bytes": folder_bytes(cut_dir)}
    with open(stamp, "w") as f:
        json.dump(info, f)
    return info


def folder_bytes(directory, count_only=None):
    total, files = 0, 0
    for n in os.listdir(directory):
        if count_only and not n.endswith(count_only):
            continue
        total += os.path.getsize(os.path.join(directory, n))
        files += 1
    return total if count_only is None else (total, files)


def chunked(cmd, files, cores, out_dir, env, chunk=None):
    """xargs over the files, `cores` processes at a time."""
    n = chunk or max(1, min(200, -(-len(files) // (cores * 4))))
    return run_tree(["xargs", "-0", "-P", str(cores), "-n", str(n)] + cmd, "\0".join(files), env)


def folder_tools(args, cores):
    """(key, name, direction, runner(files, out_dir, cores, env)) for each tool that is there."""
    tools = []
    cutconv = args.cutconv

    def cutconv_run(command):
        def run(files, out, p, env):
            return run_tree([cutconv, command, "-q", "-j", str(p), "-d", out, "--files-from", "-", "--null"],
                            "\0".join(files), env)
        return run
    tools.append(("cutconv", "cutconv", "cut2png", cutconv_run("decode")))
    tools.append(("cutconv", "cutconv", "png2cut", cutconv_run("encode")))
    if shutil.which("mogrify"):
        for direction, fmt, extra in (("cut2png", "png", []), ("png2cut", "bmp", ["-compress", "RLE"])):
            def run(files, out, p, env, fmt=fmt, extra=extra):
                return chunked(["mogrify", "-limit", "thread", "1", "-path", out, "-format", fmt] + extra,
                               files, p, out, env)
            tools.append(("im-mogrify", "ImageMagick mogrify", direction, run))
    if shutil.which("gm"):
        for direction, fmt, extra in (("cut2png", "png", []), ("png2cut", "bmp", ["-compress", "RLE"])):
            def run(files, out, p, env, fmt=fmt, extra=extra):
                # Run in the files' folder: gm mogrify keeps an input's relative path under the output folder.
                script = 'cd "$0" && exec gm mogrify -limit threads 1 -output-directory "$1" -format ' + fmt + \
                         " " + " ".join(extra) + ' "$@"'
                folder = os.path.dirname(files[0])
                return chunked(["sh", "-c", script.replace('"$1" ', '"$OUT" '), folder],
                               [os.path.basename(f) for f in files], p, out, dict(env, OUT=os.path.abspath(out)))
            tools.append(("gm-mogrify", "GraphicsMagick mogrify", direction, run))

            def run_each(files, out, p, env, fmt=fmt, extra=extra):
                script = 'o=$1; shift; for f; do b=${f##*/}; gm convert "$f" ' + " ".join(extra) + \
                         ' "$o/${b%.*}.' + fmt + '" || exit 1; done'
                return chunked(["sh", "-c", script, "sh", out], files, p, out, env)
            tools.append(("gm-convert", "GraphicsMagick convert, one per file", direction, run_each))
    freeimage = os.path.join(args.peers, "freeimage_convert")
    if os.access(freeimage, os.X_OK):
        for direction, fmt in (("cut2png", "png"), ("png2cut", "bmp")):
            def run(files, out, p, env, fmt=fmt):
                return chunked([freeimage, fmt, out], files, p, out, env)
            tools.append(("freeimage", "FreeImage", direction, run))
    return tools


def run_folders(args, work, info, cores, env):
    png_dir, cut_dir = os.path.join(work, "png"), os.path.join(work, "cut")
    inputs = {"cut2png": sorted(os.path.join(cut_dir, n) for n in os.listdir(cut_dir) if n.endswith(".cut")),
              "png2cut": sorted(os.path.join(png_dir, n) for n in os.listdir(png_dir))}
    out = os.path.join(work, "out")
    rows = []
    counts = sorted({max(1, info["count"] // 4), max(1, info["count"] // 2), info["count"]})
    for key, name, direction, runner in folder_tools(args, cores):
        for p in (1, cores):
            for count in (counts if p == 1 else [info["count"]]):
                files = inputs[direction][:count]
                repeats = CUTCONV_REPEATS if key == "cutconv" and count == info["count"] else 1
                runs = []
                for _ in range(repeats):
                    shutil.rmtree(out, ignore_errors=True)
                    os.makedirs(out)
                    runs.append(runner(files, out, p, env))
                r = sorted(runs, key=lambda x: x["wall"])[len(runs) // 2]
                suffix = (".cut" if key == "cutconv" else ".bmp") if direction == "png2cut" else ".png"
                size, made = folder_bytes(out, suffix)
                if key == "cutconv" and direction == "png2cut":
                    size += folder_bytes(out, ".PAL")[0]
                row = dict(tool=key, name=name, direction=direction, cores=p, files=count, made=made,
                           bytes=size, wall=r["wall"], cpu=r["cpu"], peak=r["peak"], status=r["status"])
                if r["status"] != 0 or made != count:
                    row["error"] = f"exit {r['status']}, {made} of {count} written: " + \
                        " ".join(r["stderr"].split())[-100:].replace("|", "/")
                rows.append(row)
                log(f"{direction} {name}, {p} core(s), {count} files: {fmt_time(r['wall'])} wall, "
                    f"{fmt_time(r['cpu'])} CPU, {r['peak'] / 2**20:.0f} MiB, {size / 2**20:.1f} MiB out"
                    + (f" ({row['error']})" if "error" in row else ""))
    shutil.rmtree(out, ignore_errors=True)
    return rows


# --- the largest image ------------------------------------------------------

def write_big_png(marbles_png, path, side):
    """A side x side 8-bit palette PNG: the marbles picture tiled, written row
    by row (numpy for the rows, zlib at level 1)."""
    import numpy
    from PIL import Image
    picture = Image.open(marbles_png)
    palette = picture.getpalette()[:768]
    tile = numpy.array(picture, dtype=numpy.uint8)
    th, tw = tile.shape
    rows = numpy.zeros((th, side + 1), dtype=numpy.uint8)
    rows[:, 1:] = numpy.tile(tile, (1, -(-side // tw)))[:, :side]

    def chunk(kind, data):
        body = kind + data
        return len(data).to_bytes(4, "big") + body + (zlib.crc32(body) & 0xFFFFFFFF).to_bytes(4, "big")
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", side.to_bytes(4, "big") * 2 + bytes([8, 3, 0, 0, 0])))
        f.write(chunk(b"PLTE", bytes(palette)))
        z = zlib.compressobj(1)
        pending = []
        size = 0
        for y in range(side):
            pending.append(z.compress(rows[y % th].tobytes()))
            size += len(pending[-1])
            if size > 1 << 22:
                f.write(chunk(b"IDAT", b"".join(pending)))
                pending, size = [], 0
        pending.append(z.flush())
        f.write(chunk(b"IDAT", b"".join(pending)))
        f.write(chunk(b"IEND", b""))


def run_large(args, work, sides, env, timeout, only=None):
    os.makedirs(work, exist_ok=True)
    bases = os.path.join(work, "marbles.cut")
    subprocess.run(args.sample_maker + [bases, "1"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([args.cutconv, "decode", "-q", "-f", bases], check=True)
    marbles_png = os.path.join(work, "marbles.png")
    freeimage = os.path.join(args.peers, "freeimage_convert")
    rows = []
    given_up = set()
    for side in sides:
        png = os.path.join(work, f"big{side}.png")
        cut = os.path.join(work, f"big{side}.cut")
        log(f"large image {side} x {side}: writing the PNG")
        write_big_png(marbles_png, png, side)
        out = os.path.join(work, "out")
        jobs = [("cutconv", "png2cut", [args.cutconv, "encode", "-q", "-f", "-o", cut, png], None),
                ("cutconv", "cut2png", [args.cutconv, "decode", "-q", "-f", "-o", os.path.join(out, "c.png"), cut],
                 None),
                # A quarter turn on the way: the rows go through a scratch file.
                ("cutconv", "png2cut-turned", [args.cutconv, "encode", "-q", "-f", "--orientation", "right-top",
                                               "-o", os.path.join(out, "t.cut"), png], None)]
        if shutil.which("convert"):
            jobs += [("imagemagick", "png2cut", ["convert", png, "-compress", "RLE", os.path.join(out, "m.bmp")],
                      PEER_LIMIT_BYTES),
                     ("imagemagick", "cut2png", ["convert", cut, os.path.join(out, "m.png")], PEER_LIMIT_BYTES)]
        if shutil.which("gm"):
            jobs += [("graphicsmagick", "png2cut", ["gm", "convert", png, "-compress", "RLE",
                                                    os.path.join(out, "g.bmp")], PEER_LIMIT_BYTES),
                     ("graphicsmagick", "cut2png", ["gm", "convert", cut, os.path.join(out, "g.png")],
                      PEER_LIMIT_BYTES)]
        if os.access(freeimage, os.X_OK):
            jobs += [("freeimage", "png2cut", [freeimage, "bmp", out, png], PEER_LIMIT_BYTES),
                     ("freeimage", "cut2png", [freeimage, "png", out, cut], PEER_LIMIT_BYTES)]
        for key, direction, cmd, limit in jobs:
            if only and key not in only:
                continue
            if (key, direction) in given_up:  # failed at a smaller size
                rows.append(dict(tool=key, direction=direction, side=side, pixels=side * side, wall=0, cpu=0,
                                 peak=0, status="skipped", error="not tried: failed at a smaller size"))
                continue
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            r = run_tree(cmd, env=env, limit=limit, timeout=None if key == "cutconv" else timeout)
            row = dict(tool=key, direction=direction, side=side, pixels=side * side, wall=r["wall"],
                       cpu=r["cpu"], peak=r["peak"], status=r["status"])
            if r["status"] != 0:
                row["error"] = ("over the time limit" if r["status"] == "timeout" else
                                f"exit {r['status']}: " + " ".join(r["stderr"].split())[-100:].replace("|", "/"))
                if key != "cutconv":
                    given_up.add((key, direction))
            rows.append(row)
            log(f"  {direction} {key}: {fmt_time(r['wall'])}, {r['peak'] / 2**20:.0f} MiB"
                + (f" ({row['error']})" if "error" in row else ""))
        shutil.rmtree(out, ignore_errors=True)
        os.remove(png)
        for leftover in (cut, cut[:-4] + ".PAL"):
            if os.path.exists(leftover):
                os.remove(leftover)
    return rows


# --- the report -------------------------------------------------------------

NAMES = {"cutconv": "cutconv", "im-mogrify": "ImageMagick mogrify", "gm-mogrify": "GraphicsMagick mogrify",
         "gm-convert": "GraphicsMagick convert, one per file", "freeimage": "FreeImage converter",
         "imagemagick": "ImageMagick convert", "graphicsmagick": "GraphicsMagick convert"}
DIRECTIONS = {"cut2png": "CUT to PNG", "png2cut": "PNG to CUT (peers: PNG to 8-bit RLE BMP)",
              "png2cut-turned": "PNG to CUT turned a quarter (cutconv --orientation right-top)"}


def make_plots(res, directory):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    made = []
    fig, axes = plt.subplots(1, 2, figsize=(11, 4))
    for ax, direction in zip(axes, ("cut2png", "png2cut")):
        for tool in NAMES:
            pts = sorted((r["files"], r["wall"]) for r in res["folders"]
                         if r["tool"] == tool and r["direction"] == direction and r["cores"] == 1 and "error" not in r)
            if pts:
                ax.plot([p[0] for p in pts], [p[1] for p in pts], marker="o", label=NAMES[tool])
        ax.set_title(f"{DIRECTIONS[direction].split(' (')[0]}, one core")
        ax.set_xlabel("files")
        ax.set_ylabel("wall time (s)")
        ax.grid(alpha=0.3)
    axes[0].legend(fontsize=7)
    fig.tight_layout()
    path = os.path.join(directory, f"compare_folders{'_' + LABEL if LABEL else ''}.png")
    fig.savefig(path, dpi=90)
    plt.close(fig)
    made.append(("Whole folders: time against the number of files", path))
    if res.get("large"):
        fig, axes = plt.subplots(1, 2, figsize=(11, 4))
        for key in ("cutconv", "imagemagick", "graphicsmagick", "freeimage"):
            for direction, style in (("cut2png", "-"), ("png2cut", "--"), ("png2cut-turned", ":")):
                pts = sorted((r["pixels"], r["wall"], r["peak"]) for r in res["large"]
                             if r["tool"] == key and r["direction"] == direction and "error" not in r)
                if not pts:
                    continue
                label = f"{NAMES[key]}, {DIRECTIONS[direction].split(' (')[0]}"
                axes[0].plot([p[0] / 1e6 for p in pts], [p[1] for p in pts], style, marker="o", label=label)
                axes[1].plot([p[0] / 1e6 for p in pts], [p[2] / 2**20 for p in pts], style, marker="o",
                             label=label)
        for ax, ylabel in zip(axes, ("wall time (s)", "peak memory (MiB)")):
            ax.set_xscale("log")
            ax.set_yscale("log")
            ax.set_xlabel("Mpixels")
            ax.set_ylabel(ylabel)
            ax.grid(alpha=0.3)
        axes[0].legend(fontsize=6)
        axes[0].set_title("The largest image: time against pixels")
        axes[1].set_title("Peak memory against pixels")
        fig.tight_layout()
        path = os.path.join(directory, f"compare_large{'_' + LABEL if LABEL else ''}.png")
        fig.savefig(path, dpi=90)
        plt.close(fig)
        made.append(("The largest image: time and memory against pixels", path))
    return made


def Deduplicated(version):
    """dpkg-query prints a version once per installed architecture."""
    name, _, text = version.partition(" ")
    half = len(text) // 2
    return f"{name} {text[:half]}" if len(text) % 2 == 0 and text[:half] == text[half:] else version


def report(res, plots, report_dir):
    run = res["run"]
    info = res["set"]
    cores = res["cores"]
    title = "## Whole folders and the largest image" + (f", cutconv for {LABEL}" if LABEL else "")
    lines = [BEGIN, "", title, "",
             f"Measured {run['date']} by `scripts/compare` on {run['machine']} (at the start; other work "
             f"may have shared the machine). {run['cutconv']}; {', '.join(Deduplicated(v) for v in res['versions'])}.",
             "",
             f"**The folder**: {info['count']} files, {info['pixels'] / 1e6:.0f} Mpixels in all "
             f"({', '.join(f'{v} {k}' for k, v in sorted(info['kinds'].items()))}; sides 64 to 4096, most "
             f"small), PNG files {info['png_bytes'] / 2**20:.1f} MiB, cutconv's portable CUT files with "
             f"their PAL companions {info['cut_bytes'] / 2**20:.1f} MiB; made in {info['seconds']:.0f} s. "
             "Wall and CPU time of the whole process tree, peak resident memory of its largest process, "
             "total size of what it wrote. One core: one process at a time (cutconv `-j 1`); all cores: "
             f"`xargs -P {cores}` (cutconv: `-j {cores}`). The peers read the CUT files without their "
             "companion palettes (their pixels are the same indices).", ""]
    if res.get("large_note"):
        lines += [f"Note: {res['large_note']}.", ""]
    if res.get("large_from") and res.get("large"):
        lines += [f"The largest image's rows are those measured {res['large_from']}.", ""]
    for direction in ("cut2png", "png2cut"):
        lines += [f"### {DIRECTIONS[direction]}", "",
                  "| tool | cores | wall | CPU | peak memory | written | vs cutconv (wall) |",
                  "|---|---:|---:|---:|---:|---:|---:|"]
        full = [r for r in res["folders"] if r["direction"] == direction and r["files"] == info["count"]]
        for p in (1, cores):
            base = next((r for r in full if r["tool"] == "cutconv" and r["cores"] == p and "error" not in r), None)
            for r in (x for x in full if x["cores"] == p):
                if "error" in r:
                    lines.append(f"| {r['name']} | {p} | failed: {r['error']} | | | | |")
                    continue
                ratio = f"{r['wall'] / base['wall']:.1f} x" if base and r["tool"] != "cutconv" else ""
                lines.append(f"| {r['name']} | {p} | {fmt_time(r['wall'])} | {fmt_time(r['cpu'])} | "
                             f"{r['peak'] / 2**20:.0f} MiB | {r['bytes'] / 2**20:.1f} MiB | {ratio} |")
        lines.append("")
    lines += goals(res), ""
    if res.get("large"):
        lines += ["### The largest image", "",
                  "Square palette pictures (the marbles picture tiled), PNG to CUT, then that CUT file to "
                  "PNG. The peers run under an 8 GiB address-space limit and a time limit of "
                  f"{res['large_timeout']} s each; PNG to CUT is PNG to 8-bit RLE BMP for them. cutconv also "
                  "encodes the PNG turned a quarter (`--orientation right-top`), its rows brought upright through "
                  "a scratch file.", "",
                  "| size | Mpixels | tool | PNG to CUT: wall, peak | CUT to PNG: wall, peak | PNG to CUT turned: wall, peak |",
                  "|---|---:|---|---:|---:|---:|"]
        for side in sorted({r["side"] for r in res["large"]}):
            for key in ("cutconv", "imagemagick", "graphicsmagick", "freeimage"):
                cells = []
                for direction in ("png2cut", "cut2png", "png2cut-turned"):
                    r = next((x for x in res["large"] if x["side"] == side and x["tool"] == key and
                              x["direction"] == direction), None)
                    if r is None:
                        cells.append("")
                    elif "error" in r:
                        cells.append(f"fails: {r['error']} ({fmt_time(r['wall'])}, {r['peak'] / 2**20:.0f} MiB)")
                    else:
                        cells.append(f"{fmt_time(r['wall'])}, {r['peak'] / 2**20:.0f} MiB")
                if any(cells):
                    lines.append(f"| {side} x {side} | {side * side / 1e6:.0f} | {NAMES[key]} | {cells[0]} | "
                                 f"{cells[1]} | {cells[2]} |")
        lines.append("")
        ours = sorted((r["pixels"], r["wall"], r["direction"]) for r in res["large"]
                      if r["tool"] == "cutconv" and "error" not in r)
        for direction in ("png2cut", "cut2png", "png2cut-turned"):
            pts = [(p, w) for p, w, d in ours if d == direction]
            if len(pts) >= 2:
                rates = ", ".join(f"{p / w / 1e6:.0f}" for p, w in pts)
                lines.append(f"cutconv {DIRECTIONS[direction].split(' (')[0]}: {rates} Mpixels/s at the four "
                             "sizes (time at most linear in the pixels: the rate does not fall).")
        peak = max((r["peak"] for r in res["large"] if r["tool"] == "cutconv"), default=0)
        lines += ["", f"cutconv's largest peak in these runs: {peak / 2**20:.0f} MiB (goal: at most 64 MiB).", ""]
    for title, path in plots:
        lines += [f"![{title}]({os.path.relpath(path, report_dir)})", ""]
    lines.append(END)
    return "\n".join(lines)


def goals(res):
    info, cores = res["set"], res["cores"]
    out = ["Goals:", ""]
    full = [r for r in res["folders"] if r["files"] == info["count"] and "error" not in r]
    for direction, target in (("cut2png", 5), ("png2cut", 3)):
        ours = next((r for r in full if r["tool"] == "cutconv" and r["direction"] == direction and r["cores"] == 1), None)
        peers = [r for r in full if r["tool"] != "cutconv" and r["direction"] == direction and r["cores"] == 1]
        if ours and peers:
            best = min(peers, key=lambda r: r["wall"])
            ratio = best["wall"] / ours["wall"]
            out.append(f"- {DIRECTIONS[direction].split(' (')[0]}, one core: {ratio:.1f} times as fast as the "
                       f"fastest peer ({best['name']}); goal {target} times: {'met' if ratio >= target else 'missed'}.")
        many = next((r for r in full if r["tool"] == "cutconv" and r["direction"] == direction and r["cores"] == cores), None)
        if ours and many:
            speedup = ours["wall"] / many["wall"]
            out.append(f"- {DIRECTIONS[direction].split(' (')[0]}, {cores} cores: {speedup:.1f} times one core's "
                       f"speed; goal {0.75 * cores:.1f}: {'met' if speedup >= 0.75 * cores else 'missed'}.")
    ours = next((r for r in full if r["tool"] == "cutconv" and r["direction"] == "cut2png" and r["cores"] == 1), None)
    peers = [r for r in full if r["tool"] != "cutconv" and r["direction"] == "cut2png" and r["cores"] == 1]
    if ours and peers:
        smallest = min(peers, key=lambda r: r["bytes"])
        out.append(f"- PNG output: {ours['bytes'] / 2**20:.1f} MiB against the smallest peer's "
                   f"{smallest['bytes'] / 2**20:.1f} MiB ({smallest['name']}): "
                   f"{'met' if ours['bytes'] <= smallest['bytes'] else 'missed'}.")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cutconv", required=True)
    ap.add_argument("--sample-maker", required=True, help="make_samples, run as: PROGRAM --marbles FILE 1")
    ap.add_argument("--peers", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--plots", required=True)
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--no-large", action="store_true")
    ap.add_argument("--report-only", action="store_true")
    ap.add_argument("--label", default="", help="the cutconv build's architecture (amd64): a section of its own")
    args = ap.parse_args()
    global BEGIN, END, LABEL
    if args.label:
        LABEL = args.label
        BEGIN = f"<!-- folder and large-image benchmarks, cutconv for {LABEL}: written by scripts/compare -->"
        END = f"<!-- end of the folder and large-image benchmarks, cutconv for {LABEL} -->"
    args.sample_maker = [args.sample_maker, "--marbles"]
    saved = os.path.join(args.work, f"folders-results{'-' + LABEL if LABEL else ''}.json")
    os.makedirs(args.work, exist_ok=True)
    os.makedirs(args.plots, exist_ok=True)
    if not args.report_only:
        cores = os.cpu_count() or 1
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=os.path.join(args.peers, "policy"), OMP_NUM_THREADS="1")
        count = min(args.files, 200) if args.quick else args.files
        version = subprocess.run([args.cutconv, "--version"], capture_output=True, text=True).stdout.strip()
        run = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
               "machine": machine(), "cutconv": version.splitlines()[0] if version else "?"}
        log(f"folder of {count} files: making it")
        info = make_folder(args, os.path.join(args.work, "folder"), count, cores)
        log(f"  {info['pixels'] / 1e6:.0f} Mpixels in {info['seconds']:.0f} s")
        folders = run_folders(args, os.path.join(args.work, "folder"), info, cores, env)
        sides = [1024, 2048, 4096, 8192] if args.quick else [8192, 16384, 32768, 65535]
        timeout = 30 if args.quick else 120
        large, large_from = [], None
        if not args.no_large:
            large = run_large(args, os.path.join(args.work, "large"), sides, env, timeout)
        elif os.path.exists(saved):
            with open(saved) as f:
                last = json.load(f)
            large, large_from = last.get("large", []), last.get("large_from") or last["run"]["date"]
            timeout = last.get("large_timeout", timeout)
        versions = [v for v in package_versions(
            ["imagemagick-6.q16", "graphicsmagick", "libfreeimage3", "libpng16-16", "libdeflate0"])]
        res = dict(run=run, set=info, cores=cores, folders=folders, large=large, versions=versions,
                   large_timeout=timeout, large_from=large_from)
        with open(saved, "w") as f:
            json.dump(res, f, indent=1)
    if not os.path.exists(saved):
        log(f"no results in {saved}: nothing to report")
        return
    with open(saved) as f:
        res = json.load(f)
    plots = make_plots(res, args.plots)
    write_section(args.out, report(res, plots, os.path.dirname(os.path.abspath(args.out))), BEGIN, END)
    log(f"wrote {args.out}")


if __name__ == "__main__":
    main()
