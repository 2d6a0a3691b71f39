#!/usr/bin/python3
"""cutconv's colour quantiser beside pngquant and ImageMagick on photographs.

The six photographs Debian ships with scikit-image (python3-skimage) are
turned into 8-bit RGB PNG files with ImageMagick's convert, then reduced to
256 colours by:
  - cutconv encode --colors 256 (and with --dither), decoded back to PNG;
  - pngquant 256 (its default, with dithering) and pngquant --nofs 256;
  - convert -colors 256 (ImageMagick's own reduction).
PSNR is over the three channels against the RGB PNG; the time is the whole
process's, from the PNG file to the reduced file (median of --runs runs).
Writes its section of docs/PERFORMANCE.md (between the markers below),
which scripts/bench keeps.

  bench/peers/quantise.py --cutconv build/bench/cutconv --work build/compare/quantise \
      --out docs/PERFORMANCE.md
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import write_section  # noqa: E402

BEGIN = "<!-- colour quantiser benchmark: written by scripts/compare --quantiser -->"
END = "<!-- end of the colour quantiser benchmark -->"

PHOTOS = ["astronaut.png", "chelsea.png", "coffee.png", "hubble_deep_field.jpg", "rocket.jpg",
          "motorcycle_left.png"]


def skimage_data():
    import skimage.data  # Debian's python3-skimage
    return os.path.dirname(skimage.data.__file__)


def run(command, env=None):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)


def timed(command, runs, env=None):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        run(command, env)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


# pngquant's OpenMP threads wait for cores on a loaded machine: its time is
# the better of its own threads' and one thread's.
ONE_THREAD = dict(os.environ, OMP_NUM_THREADS="1")


def rgb(path):
    return numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.float64)


def psnr(reference, path):
    mse = ((reference - rgb(path)) ** 2).mean()
    return 10 * numpy.log10(255.0 ** 2 / mse)


def colours(path):
    pixels = numpy.asarray(Image.open(path).convert("RGB")).reshape(-1, 3)
    return len(numpy.unique(pixels, axis=0))


def measure(args):
    data = skimage_data()
    os.makedirs(args.work, exist_ok=True)
    rows = []
    for photo in PHOTOS:
        name = os.path.splitext(photo)[0]
        source = os.path.join(args.work, name + ".png")
        run(["convert", os.path.join(data, photo), "-strip", "PNG24:" + source])
        reference = rgb(source)
        row = {"name": name, "size": f"{reference.shape[1]} x {reference.shape[0]}", "colours": colours(source)}
        cut = os.path.join(args.work, name + ".cut")
        back = os.path.join(args.work, name + "-cutconv.png")
        for key, extra in (("cutconv", []), ("cutconv_dither", ["--dither"])):
            row[key + "_s"] = timed([args.cutconv, "encode", "-f", "-q", "--colors", "256", *extra,
                                     "-o", cut, source], args.runs)
            run([args.cutconv, "decode", "-f", "-q", "-o", back, cut])
            row[key + "_db"] = psnr(reference, back)
        for key, extra in (("pngquant", []), ("pngquant_nofs", ["--nofs"])):
            out = os.path.join(args.work, name + "-" + key + ".png")
            command = ["pngquant", *extra, "--force", "--output", out, "256", source]
            row[key + "_s"] = min(timed(command, args.runs), timed(command, args.runs, ONE_THREAD))
            row[key + "_db"] = psnr(reference, out)
        out = os.path.join(args.work, name + "-magick.png")
        row["magick_s"] = timed(["convert", source, "-colors", "256", "PNG8:" + out], args.runs)
        row["magick_db"] = psnr(reference, out)
        rows.append(row)
        print(f"  {name}: cutconv {row['cutconv_db']:.2f} dB {row['cutconv_s']:.3f} s, "
              f"pngquant {row['pngquant_db']:.2f} dB {row['pngquant_s']:.3f} s", file=sys.stderr)
    return rows


def version(command):
    try:
        out = subprocess.run(command, capture_output=True, text=True).stdout.strip().splitlines()
        return out[0] if out else "?"
    except OSError:
        return "?"


def report(rows, runs):
    out = [BEGIN, "", "## The colour quantiser beside pngquant", "",
           "`cutconv encode --colors 256` (Wu's cuts refined by k-means, nearest-colour mapping) on the six "
           "photographs of Debian's python3-skimage, made 8-bit RGB PNG files with ImageMagick, against "
           f"pngquant {version(['pngquant', '--version'])} (Debian's binary, run as a black box) and "
           "ImageMagick's `convert -colors 256`. PSNR over the three channels against the RGB file; "
           f"time of the whole process from PNG file to reduced file, median of {runs} runs "
           "(cutconv: the i386 Release build, one thread, writing its CUT file and PAL; the peers: "
           "amd64, writing a PNG file; pngquant the better of its OpenMP threads and one thread).", "",
           "| photograph | size | colours | cutconv --colors 256 | cutconv --dither | pngquant 256 "
           "(dithered) | pngquant --nofs | convert -colors 256 |",
           "|---|---|---|---|---|---|---|---|"]
    cell = lambda r, k: f"{r[k + '_db']:.2f} dB, {r[k + '_s']:.3f} s"
    for r in rows:
        out.append(f"| {r['name']} | {r['size']} | {r['colours']:,} | " +
                   " | ".join(cell(r, k) for k in ("cutconv", "cutconv_dither", "pngquant", "pngquant_nofs",
                                                    "magick")) + " |")
    quality = all(r["cutconv_db"] >= r["pngquant_db"] - 0.5 for r in rows)
    speed = all(r["cutconv_s"] < r["pngquant_s"] for r in rows)
    worst = min(r["cutconv_db"] - r["pngquant_db"] for r in rows)
    ratio = max(r["cutconv_s"] / r["pngquant_s"] for r in rows)
    out += ["",
            f"- PSNR within 0.5 dB of pngquant 256 or above, on every photograph: "
            f"{'met' if quality else 'missed'} (the closest: {worst:+.2f} dB).",
            f"- Faster than pngquant 256, on every photograph: {'met' if speed else 'missed'} "
            f"(the slowest: {ratio:.2f} of pngquant's time).",
            "- Dithering is on request: `--dither` trades about 1 dB of PSNR for smooth gradients, as "
            "pngquant's default does.",
            "", END]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cutconv", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for tool in ("pngquant", "convert"):
        if shutil.which(tool) is None:
            sys.exit(f"quantise.py: {tool} is missing")
    rows = measure(args)
    write_section(args.out, report(rows, args.runs), BEGIN, END)
    print(f"== wrote the quantiser section of {args.out}", file=sys.stderr)


if __name__ == "__main__":
    main()
