"""The tests run against the package in this tree and the library that
CUTFILTER_LIBRARY names (CTest sets both); SAMPLES is the bundled samples."""

import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
SAMPLES = ROOT / "samples"


@pytest.fixture
def samples() -> pathlib.Path:
    return SAMPLES


@pytest.fixture
def cutconv() -> str:
    path = os.environ.get("CUTCONV")
    if not path:
        pytest.skip("CUTCONV names no cutconv to compare with")
    return path
