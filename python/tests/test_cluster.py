"""The Dask batch runner: a local cluster, and a scheduler with two workers
on 127.0.0.1 of which one is killed half-way."""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import cutfilter

pytest.importorskip("distributed")
PACKAGE_ROOT = pathlib.Path(cutfilter.__file__).resolve().parents[1]


def cluster(*arguments, **options):
    return subprocess.run([sys.executable, "-m", "cutfilter.cluster", *map(str, arguments)],
                          capture_output=True, text=True, cwd=PACKAGE_ROOT, timeout=300, **options)


def records(output):
    return [json.loads(line) for line in output.splitlines()]


def test_local_cluster_decodes_encodes_and_resumes(samples, tmp_path):
    (tmp_path / "bad.cut").write_bytes(b"\x01\x00\x01\x00\x01\x00")
    inputs = sorted(samples.glob("*.cut")) + [tmp_path / "bad.cut"]
    run = cluster("decode", "--workers", 2, "--json", "-d", tmp_path / "png", *inputs)
    assert run.returncode == 1, run.stderr
    found = records(run.stdout)
    assert [record["input"] for record in found] == [str(path) for path in inputs]
    assert [record["status"] for record in found] == ["converted"] * 4 + ["failed"]
    assert "not a well-formed CUT file" in found[-1]["reason"]
    from PIL import Image
    for path in inputs[:4]:
        with Image.open(tmp_path / "png" / (path.stem + ".png")) as png:
            np.testing.assert_array_equal(np.asarray(png), cutfilter.read(path)[0])

    pngs = sorted((tmp_path / "png").glob("*.png"))
    run = cluster("encode", "--workers", 2, "-d", tmp_path / "cut", *pngs)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines()[0] == "%s -> %s + %s" % (pngs[0], tmp_path / "cut" / "card.cut",
                                                            tmp_path / "cut" / "card.PAL")
    for path in inputs[:4]:
        pixels, palette = cutfilter.read(tmp_path / "cut" / path.name)
        np.testing.assert_array_equal(pixels, cutfilter.read(path)[0])
    # A re-run with -n skips what exists; without it, an existing output fails.
    (tmp_path / "cut" / "thin.cut").unlink()
    run = cluster("encode", "-n", "--workers", 2, "--json", "-d", tmp_path / "cut", *pngs)
    assert [record["status"] for record in records(run.stdout)] == ["skipped", "skipped", "converted", "skipped"]
    run = cluster("encode", "--workers", 1, "-d", tmp_path / "cut", pngs[0])
    assert run.returncode == 1 and "exists" in run.stderr
    # Two inputs of one output: nothing is written.
    run = cluster("decode", "--workers", 1, "-d", tmp_path / "x", inputs[0], samples / "card.PAL")
    assert run.returncode == 2 and "would both write" in run.stderr
    assert not (tmp_path / "x").exists()


def test_encode_gives_cutconvs_bytes(samples, tmp_path, cutconv):
    for path in sorted(samples.glob("*.cut")):
        subprocess.run([cutconv, "decode", "-q", "-d", str(tmp_path / "png"), str(path)], check=True)
    pngs = sorted((tmp_path / "png").glob("*.png"))
    subprocess.run([cutconv, "encode", "-q", "-d", str(tmp_path / "cutconv"), *map(str, pngs)], check=True)
    run = cluster("encode", "--workers", 2, "-q", "-d", tmp_path / "cluster", *pngs)
    assert run.returncode == 0, run.stderr
    for made in sorted((tmp_path / "cutconv").iterdir()):
        assert (tmp_path / "cluster" / made.name).read_bytes() == made.read_bytes(), made.name


def test_a_killed_worker_costs_nothing(samples, tmp_path):
    # Enough work that the run outlasts the kill: 48 large images.
    rng = np.random.default_rng(1)
    big = rng.integers(0, 3, size=(1500, 1500), dtype=np.uint8).repeat(2, axis=1)
    names = []
    for index in range(48):
        name = tmp_path / "in" / ("img%02d.cut" % index)
        name.parent.mkdir(exist_ok=True)
        if index == 0:
            cutfilter.write(name, big)
        else:
            shutil.copy(tmp_path / "in" / "img00.cut", name)
        names.append(name)
    listing = tmp_path / "list.txt"
    listing.write_text("".join("%s\n" % name for name in names))

    scheduler_file = tmp_path / "scheduler.json"
    environment = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    scheduler = subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                  "--scheduler-file", str(scheduler_file)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
    workers = []
    try:
        for _ in range(200):
            if scheduler_file.exists() and scheduler_file.stat().st_size > 0:
                break
            time.sleep(0.05)
        address = json.loads(scheduler_file.read_text())["address"]
        for _ in range(2):
            workers.append(subprocess.Popen(
                ["dask-worker", address, "--host", "127.0.0.1", "--no-nanny", "--nthreads", "1",
                 "--no-dashboard"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment))
        errors = open(tmp_path / "errors.txt", "w+")
        run = subprocess.Popen([sys.executable, "-m", "cutfilter.cluster", "decode", "--scheduler", address,
                                "--json", "-d", str(tmp_path / "out"), "--files-from", str(listing)],
                               stdout=subprocess.PIPE, stderr=errors, text=True, cwd=PACKAGE_ROOT,
                               env=environment)
        first = run.stdout.readline()  # the first chunk is done: the run is under way
        workers[0].send_signal(signal.SIGKILL)
        rest = run.stdout.read()
        run.wait(timeout=300)
    finally:
        for process in workers + [scheduler]:
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)
    errors.seek(0)
    assert run.returncode == 0, errors.read()
    found = records(first + rest)
    assert [record["input"] for record in found] == [str(name) for name in names]
    assert all(record["status"] == "converted" for record in found)
    outputs = sorted(os.listdir(tmp_path / "out"))
    assert outputs == sorted("img%02d.png" % index for index in range(48))  # no temporaries left
    from PIL import Image
    for name in ("img00.png", "img47.png"):
        with Image.open(tmp_path / "out" / name) as png:
            np.testing.assert_array_equal(np.asarray(png), big)
