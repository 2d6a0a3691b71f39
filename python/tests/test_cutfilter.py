"""The package over the C library: numpy reading and writing, the Pillow
plugin, the command line, against cutconv's pixels and hostile files."""

import io
import json
import pathlib
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import cutfilter

SAMPLE_NAMES = ["card", "grey", "thin", "wide"]


def sample_paths(samples):
    return [samples / (name + ".cut") for name in SAMPLE_NAMES]


def test_samples_give_cutconvs_pixels_and_palettes(samples, cutconv, tmp_path):
    for path in sample_paths(samples):
        png = tmp_path / (path.stem + ".png")
        subprocess.run([cutconv, "decode", "-q", "-o", str(png), str(path)], check=True)
        pixels, palette = cutfilter.read(path)
        with Image.open(png) as reference:
            if reference.mode == "P":
                want_palette = cutfilter.palette_array(reference.getpalette()[:768])
                np.testing.assert_array_equal(palette[: len(reference.getpalette()) // 3],
                                              want_palette[: len(reference.getpalette()) // 3])
            else:  # the grey ramp is decoded as a grey PNG
                assert (palette == cutfilter.grey_ramp()).all()
            np.testing.assert_array_equal(pixels, np.asarray(reference))
        with Image.open(path) as image:
            np.testing.assert_array_equal(np.asarray(image), pixels)
        # Written again in the module's exact form, the same bytes.
        out = tmp_path / (path.stem + "_again.cut")
        cutfilter.write(out, pixels, palette, exact=True)
        subprocess.run([cutconv, "encode", "-q", "--exact", "-o", str(tmp_path / (path.stem + "_ref.cut")), str(png)],
                       check=True)
        assert out.read_bytes() == (tmp_path / (path.stem + "_ref.cut")).read_bytes(), path.name


def test_round_trip_with_palette_and_companion(tmp_path):
    rng = np.random.default_rng(5)
    pixels = rng.integers(0, 4, size=(37, 301), dtype=np.uint8).repeat(2, axis=1)
    palette = rng.integers(0, 256, size=(256, 3), dtype=np.uint8)
    cutfilter.write(tmp_path / "a.cut", pixels, palette)
    assert (tmp_path / "a.PAL").stat().st_size == 2048
    have, have_palette = cutfilter.read(tmp_path / "a.cut")
    np.testing.assert_array_equal(have, pixels)
    np.testing.assert_array_equal(have_palette, palette)
    # A short palette is padded with black.
    cutfilter.write(tmp_path / "b.cut", pixels, [(1, 2, 3)])
    assert cutfilter.read(tmp_path / "b.cut")[1][:2].tolist() == [[1, 2, 3], [0, 0, 0]]


def test_portable_form_by_default_exact_on_request(tmp_path):
    pixels = np.frombuffer(b"AAABABBB", dtype=np.uint8).reshape(2, 4)
    cutfilter.write(tmp_path / "p.cut", pixels)
    cutfilter.write(tmp_path / "m.cut", pixels, exact=True)
    assert (tmp_path / "m.cut").read_bytes().endswith(b"\x06\x00\x01\x41\x83\x42\x00\x00")
    assert (tmp_path / "p.cut").read_bytes().endswith(b"\x05\x00\x01\x41\x83\x42\x00")


@pytest.mark.parametrize("data, name, words", [
    (b"", "CUTFILTER_ERR_EMPTY_FILE", "the file is empty"),
    (b"\x01\x00\x01\x00\x01\x00", "CUTFILTER_ERR_RESERVED", "reserved word is 1"),
    (b"\x01\x00\x02\x00\x00\x00\x03\x00\x01\x07\x00", "CUTFILTER_ERR_ENDS_BETWEEN_LINES", "after 1 of its 2 lines"),
    (b"\x04\x00\x01\x00\x00\x00\x03\x00\x85\x41\x00", "CUTFILTER_ERR_BAD_LINE", "line 1 of 1 does not decode"),
])
def test_hostile_files_raise_one_error_class(tmp_path, data, name, words):
    path = tmp_path / "bad.cut"
    path.write_bytes(data)
    for source in (path, data, io.BytesIO(data)):
        with pytest.raises(cutfilter.CutError) as caught:
            cutfilter.read(source)
        assert caught.value.name == name
        assert words in caught.value.message
        assert caught.value.code > 0


def test_write_refusals(tmp_path):
    with pytest.raises(ValueError, match="2-dimensional uint8"):
        cutfilter.write(tmp_path / "x.cut", np.zeros((2, 2, 3), dtype=np.uint8))
    with pytest.raises(cutfilter.CutError) as caught:
        cutfilter.write(tmp_path / "x.cut", np.zeros((1, 70000), dtype=np.uint8))
    assert caught.value.name == "CUTFILTER_ERR_TOO_LARGE" and "65535" in caught.value.message
    assert not (tmp_path / "x.cut").exists()
    with pytest.raises(cutfilter.CutError) as caught:
        cutfilter.write(tmp_path / "missing" / "x.cut", np.zeros((1, 1), dtype=np.uint8))
    assert caught.value.name == "CUTFILTER_ERR_OPEN"


def test_pillow_opens_lazily_with_the_pal_colours(samples):
    with Image.open(samples / "card.cut") as image:
        assert (image.format, image.mode, image.size) == ("CUT", "P", (320, 200))
        assert image.im is None  # nothing decoded yet
        assert image.info["palette_source"] == "companion"
        pixels, palette = cutfilter.read(samples / "card.cut")
        assert image.getpalette()[:768] == palette.reshape(-1).tolist()
        np.testing.assert_array_equal(np.asarray(image), pixels)


def test_pillow_without_pal_says_so_and_uses_the_grey_ramp(samples):
    with Image.open(samples / "grey.cut") as image:
        assert image.info["palette_source"] == "missing"
        assert "grey ramp" in image.info["palette_note"]
        assert image.getpalette()[:9] == [0, 0, 0, 1, 1, 1, 2, 2, 2]


@pytest.mark.parametrize("mode", ["P", "L", "1", "RGB"])
def test_pillow_saves_each_mode_exactly(tmp_path, samples, mode):
    with Image.open(samples / "card.cut") as card:
        source = card.convert(mode) if mode != "RGB" else card.convert("RGB")
    path = tmp_path / "out.cut"
    source.save(path)
    assert (tmp_path / "out.PAL").exists()
    with Image.open(path) as again:
        assert again.format == "CUT"
        np.testing.assert_array_equal(np.asarray(again.convert("RGB")), np.asarray(source.convert("RGB")))


def test_pillow_refuses_too_many_colours_naming_quantize(tmp_path):
    colours = np.zeros((1, 300, 3), dtype=np.uint8)
    colours[0, :, 0] = np.arange(300) % 256
    colours[0, :, 1] = np.arange(300) // 256
    rgb = Image.fromarray(colours)
    with pytest.raises(ValueError, match=r"im\.quantize\(256\)"):
        rgb.save(tmp_path / "many.cut")
    rgb.quantize(256).save(tmp_path / "few.cut")
    with pytest.raises(ValueError, match="mode RGBA"):
        rgb.convert("RGBA").save(tmp_path / "alpha.cut")


def test_pillow_streams_with_pal(samples):
    with Image.open(samples / "card.cut") as card:
        cut, pal = io.BytesIO(), io.BytesIO()
        card.save(cut, format="CUT", pal=pal)
        assert len(pal.getvalue()) == 2048
        with cutfilter.open_image(io.BytesIO(cut.getvalue()), pal=pal.getvalue()) as again:
            assert again.info["palette_source"] == "given"
            assert again.getpalette() == card.getpalette()
            np.testing.assert_array_equal(np.asarray(again), np.asarray(card))
        with Image.open(io.BytesIO(cut.getvalue())) as bare:
            assert bare.info["palette_source"] == "missing"


def test_other_formats_fall_through(tmp_path):
    Image.new("RGB", (3, 2), "red").save(tmp_path / "a.png")
    with Image.open(tmp_path / "a.png") as image:
        assert image.format == "PNG"
    (tmp_path / "text.cut").write_bytes(b"not an image at all\n")
    with pytest.raises(Image.UnidentifiedImageError):
        Image.open(tmp_path / "text.cut")


def test_pillow_on_a_truncated_file_raises_cut_error_on_load(tmp_path, samples):
    data = (samples / "card.cut").read_bytes()
    (tmp_path / "cut.cut").write_bytes(data[: len(data) // 2])
    with Image.open(tmp_path / "cut.cut") as image:
        with pytest.raises(cutfilter.CutError, match="ends in line"):
            image.load()


def test_info_command(samples, tmp_path):
    (tmp_path / "bad.cut").write_bytes(b"\x01\x00")
    run = subprocess.run([sys.executable, "-m", "cutfilter", "info", str(samples / "card.cut"),
                          str(tmp_path / "bad.cut")], capture_output=True, text=True,
                         cwd=pathlib.Path(cutfilter.__file__).parents[1])
    assert run.returncode == 1
    assert "card.cut: 320 x 200, palette" in run.stdout
    assert "bad.cut: not a well-formed CUT file: the file is 2 bytes" in run.stderr


def test_the_load_corpus_gives_cutconvs_results(cutconv, tmp_path):
    # Each input: two bytes of PAL length (0xFFFF: none), the PAL, the CUT.
    corpus = pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "corpus" / "load_fuzzer"
    names = []
    for index, entry in enumerate(sorted(corpus.iterdir())):
        data = entry.read_bytes()
        if len(data) < 2:
            continue
        length = int.from_bytes(data[:2], "little")
        pal = b"" if length == 0xFFFF else data[2:2 + length]
        name = tmp_path / "in" / ("c%03d.cut" % index)
        name.parent.mkdir(exist_ok=True)
        name.write_bytes(data[2 + len(pal):])
        if length != 0xFFFF:
            name.with_suffix(".PAL").write_bytes(pal)
        names.append(name)
    run = subprocess.run([cutconv, "decode", "--json", "-d", str(tmp_path / "png"), *map(str, names)],
                         capture_output=True, text=True)
    results = {record["input"]: record for record in map(json.loads, run.stdout.splitlines())}
    compared = 0
    for name in names:
        record = results[str(name)]
        try:
            pixels, palette = cutfilter.read(name)
        except cutfilter.CutError as error:
            assert record["status"] == "failed", (name, error.message)
            continue
        assert record["status"] == "converted", (name, record["reason"])
        with Image.open(tmp_path / "png" / (name.stem + ".png")) as png:
            np.testing.assert_array_equal(np.asarray(png), pixels, err_msg=str(name))
            if png.mode == "P":
                levels = png.getpalette()
                assert palette.reshape(-1)[: len(levels)].tolist() == levels, name
        compared += 1
    assert compared > 0  # the corpus mixes files that decode with files that do not
