"""python3 -m cutfilter info FILE...: each CUT file's size and palette, every
line record checked; exit 1 when any file fails."""

from __future__ import annotations

import argparse
import json
import sys
from typing import List, Optional

from . import CutError, info


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m cutfilter", description=__doc__.split(":")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    info_command = commands.add_parser("info", help="size and palette of CUT files")
    info_command.add_argument("--json", action="store_true", help="one JSON object a line")
    info_command.add_argument("files", nargs="+", metavar="FILE")
    arguments = parser.parse_args(argv)

    failed = 0
    for name in arguments.files:
        try:
            found = info(name)
        except (CutError, OSError) as error:
            failed += 1
            message = error.message if isinstance(error, CutError) else str(error)
            if arguments.json:
                print(json.dumps({"file": name, "error": message}))
            else:
                print("%s: %s" % (name, message), file=sys.stderr)
            continue
        if arguments.json:
            print(json.dumps(found))
        else:
            palette = {"companion": "palette %s", "missing": "no palette (%s not found): grey ramp",
                       "not-pal": "%s is not a PAL file: grey ramp"}[found["palette"]]
            print("%s: %d x %d, %s" % (name, found["width"], found["height"],
                                        palette % found["palette_file"]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
