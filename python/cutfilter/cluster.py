"""A batch of decodes or encodes on a Dask cluster, in cutconv's words:

    python3 -m cutfilter.cluster decode|encode [--scheduler ADDRESS] [-n] [-d OUT]
                                 [--json] [-q] FILES... | --files-from LIST

decode turns CUT files (with their PAL) into palette PNGs, encode turns PNG
files into CUT + PAL. Files go to the workers in chunks and run in-process
there through the cutfilter package. Without --scheduler a local cluster of
one worker process per core is started. Every file is reported once, in the
order given, with cutconv's line or JSON Lines record.

A worker that dies costs nothing: its chunk runs again elsewhere. Each
output is written under a temporary name in its folder and renamed into
place (the PAL before the CUT), so no output is ever half-written; with -n
a re-run skips the outputs that exist, so a stopped run resumes.
"""

from __future__ import annotations

import argparse
import glob
import json
import os
import sys
import uuid
from typing import Dict, Iterable, List, Optional, Sequence

import numpy as np

_PART = ".cutfilter-part-"  # the mark of a temporary output


def _output_paths(command: str, path: str, directory: Optional[str]) -> List[str]:
    folder = directory if directory is not None else os.path.dirname(path)
    base = os.path.splitext(os.path.basename(path))[0]
    if command == "decode":
        return [os.path.join(folder, base + ".png")]
    from . import pal_path
    cut = os.path.join(folder, base + ".cut")
    return [cut, pal_path(cut)]


def _temporary(path: str) -> str:
    folder, name = os.path.split(path)
    return os.path.join(folder, "." + name + _PART + uuid.uuid4().hex)


def _publish(parts: Dict[str, str]) -> None:
    # The last output (the CUT or the PNG) last: once it exists, all exist.
    for final in sorted(parts, key=lambda name: name.endswith((".cut", ".png"))):
        os.replace(parts[final], final)


def _decode(path: str, outputs: List[str]) -> None:
    from PIL import Image

    from . import grey_ramp, read
    pixels, palette = read(path)
    if (palette == grey_ramp()).all():
        image = Image.fromarray(pixels, "L")
    else:
        image = Image.fromarray(pixels, "P")
        image.putpalette(palette.tobytes())
    temporary = _temporary(outputs[0])
    try:
        image.save(temporary, format="PNG")
        _publish({outputs[0]: temporary})
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def _encode(path: str, outputs: List[str]) -> None:
    from PIL import Image

    from . import pillow, write
    with Image.open(path) as image:
        if image.format != "PNG":
            raise ValueError("not a PNG file (%s)" % image.format)
        if image.mode in ("RGBA", "LA", "PA"):
            image = image.convert("RGB" if image.mode != "LA" else "L")
        elif image.mode in ("I", "I;16", "I;16B"):
            image = image.point(lambda level: level / 256).convert("L")
        indexes, palette = pillow._indexes_and_palette(image)
    cut, pal = outputs
    parts = {cut: _temporary(cut), pal: _temporary(pal)}
    try:
        write(parts[cut], indexes, palette, pal=parts[pal])
        _publish(parts)
    finally:
        for temporary in parts.values():
            if os.path.exists(temporary):
                os.remove(temporary)


def run_file(command: str, path: str, directory: Optional[str], skip_existing: bool,
             existed: bool = True) -> dict:
    """One file, as cutconv reports it: {"input", "outputs", "status", "reason"}.
    `existed` says whether its output existed when the run began: one that
    appeared since was published whole by an earlier attempt of this run on
    a worker that died, and counts as converted."""
    from . import CutError
    try:
        outputs = _output_paths(command, path, directory)
    except CutError as error:
        return {"input": path, "outputs": [], "status": "failed", "reason": error.message}
    final = outputs[0]
    if os.path.lexists(final):
        if not existed:
            return {"input": path, "outputs": outputs, "status": "converted", "reason": None}
        if skip_existing:
            return {"input": path, "outputs": outputs, "status": "skipped", "reason": "%s exists" % final}
        return {"input": path, "outputs": [], "status": "failed", "reason": "%s exists (use -n)" % final}
    try:
        if directory is not None:
            os.makedirs(directory, exist_ok=True)
        (_decode if command == "decode" else _encode)(path, outputs)
    except CutError as error:
        return {"input": path, "outputs": [], "status": "failed", "reason": error.message}
    except (OSError, ValueError, SyntaxError) as error:
        reason = "%s: %s" % (error.strerror, error.filename) if isinstance(error, OSError) and error.strerror \
            else str(error)
        return {"input": path, "outputs": [], "status": "failed", "reason": reason}
    return {"input": path, "outputs": outputs, "status": "converted", "reason": None}


def run_chunk(command: str, paths: Sequence[str], directory: Optional[str], skip_existing: bool,
              existed: Sequence[bool]) -> List[dict]:
    """A chunk of files, run in the worker's process (again, when the worker
    of an earlier attempt died)."""
    return [run_file(command, path, directory, skip_existing, was) for path, was in zip(paths, existed)]


def _existed(command: str, path: str, directory: Optional[str]) -> bool:
    try:
        return os.path.lexists(_output_paths(command, path, directory)[0])
    except Exception:  # noqa: BLE001 - reported by the file's own run
        return True


def _line(record: dict) -> str:
    if record["status"] == "converted":
        return "%s -> %s" % (record["input"], " + ".join(record["outputs"]))
    if record["status"] == "skipped":
        return "%s: skipped: %s" % (record["input"], record["reason"])
    return "%s: %s" % (record["input"], record["reason"])


def _chunks(paths: List[str], workers: int) -> List[List[str]]:
    # Several chunks a worker, so that a lost one is small and a slow one
    # does not hold the end of the run; at most 64 files a chunk.
    size = max(1, min(64, len(paths) // max(1, workers * 4)))
    return [paths[at:at + size] for at in range(0, len(paths), size)]


def _read_list(name: str) -> List[str]:
    handle = sys.stdin if name == "-" else open(name, encoding="utf-8", errors="surrogateescape")
    with handle:
        return [line.rstrip("\n") for line in handle if line.rstrip("\n")]


def _remove_leftovers(records: Iterable[dict], command: str, directory: Optional[str]) -> None:
    # Temporaries of attempts that a dying worker abandoned; every chunk is
    # done now, so nothing writes them any more.
    for record in records:
        try:
            outputs = _output_paths(command, record["input"], directory)
        except Exception:  # noqa: BLE001 - a name with no outputs has no leftovers
            continue
        for output in outputs:
            folder, name = os.path.split(output)
            for left in glob.glob(os.path.join(glob.escape(folder), "." + glob.escape(name) + _PART + "*")):
                try:
                    os.remove(left)
                except OSError:
                    pass


def _crossed_outputs(command: str, paths: List[str], directory: Optional[str]) -> Optional[str]:
    """Why the batch would lose or cross files: two inputs with one output
    (names that differ in letter case count as one), or an output that is an
    input. None when it would not."""
    from . import CutError
    inputs = {os.path.normcase(os.path.abspath(path)).lower(): path for path in paths}
    owners: Dict[str, str] = {}
    for path in paths:
        try:
            outputs = _output_paths(command, path, directory)
        except CutError:
            continue  # reported as that file's failure
        for output in outputs:
            key = os.path.normcase(os.path.abspath(output)).lower()
            if key in inputs:
                return "the output %s is the input %s" % (output, inputs[key])
            if key in owners and owners[key] != path:
                return "%s and %s would both write %s" % (owners[key], path, output)
            owners[key] = path
    return None


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m cutfilter.cluster",
                                     description="decode or encode a batch of files on a Dask cluster")
    parser.add_argument("command", choices=["decode", "encode"])
    parser.add_argument("files", nargs="*", metavar="FILE")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="the Dask scheduler (default: a local cluster)")
    parser.add_argument("-d", "--directory", metavar="DIR", help="outputs go into DIR, named after their inputs")
    parser.add_argument("-n", "--skip-existing", action="store_true",
                        help="leave an output that exists alone (resumes a stopped run)")
    parser.add_argument("--files-from", metavar="LIST", help="read the input names from LIST (- is standard input)")
    parser.add_argument("--json", action="store_true", help="JSON Lines: one object per file")
    parser.add_argument("-q", "--quiet", action="store_true", help="no line for a file that succeeded")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of a local cluster (default: one per core)")
    arguments = parser.parse_intermixed_args(argv)
    paths = list(arguments.files)
    if arguments.files_from:
        paths += _read_list(arguments.files_from)
    if not paths:
        parser.error("no input files")

    crossed = _crossed_outputs(arguments.command, paths, arguments.directory)
    if crossed:
        print("python3 -m cutfilter.cluster: %s; nothing was written" % crossed, file=sys.stderr)
        return 2

    from distributed import Client, LocalCluster, as_completed, progress

    cluster = None
    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        workers = max(1, len(client.scheduler_info().get("workers", {})))
        chunks = _chunks(paths, workers)
        futures = [client.submit(run_chunk, arguments.command, chunk, arguments.directory,
                                 arguments.skip_existing,
                                 [_existed(arguments.command, path, arguments.directory) for path in chunk],
                                 pure=False, retries=2) for chunk in chunks]
        if sys.stderr.isatty() and not arguments.json:
            progress(futures, notebook=False)
        index = {future.key: position for position, future in enumerate(futures)}
        done: Dict[int, List[dict]] = {}
        printed = 0
        counts = {"converted": 0, "failed": 0, "skipped": 0}
        every: List[dict] = []
        for future in as_completed(futures):
            done[index[future.key]] = future.result()
            while printed in done:
                for record in done.pop(printed):
                    every.append(record)
                    counts[record["status"]] += 1
                    if arguments.json:
                        print(json.dumps(record, ensure_ascii=False), flush=True)
                    elif record["status"] == "failed":
                        print(_line(record), file=sys.stderr, flush=True)
                    elif not arguments.quiet:
                        print(_line(record), flush=True)
                printed += 1
        _remove_leftovers(every, arguments.command, arguments.directory)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if len(paths) > 1:
        print("cutfilter.cluster: %(converted)d converted, %(failed)d failed, %(skipped)d skipped" % counts,
              file=sys.stderr)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
