// cutconv through the built binary: round trips, orientations, messages and
// exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/cutconv/cutconv_run.h"
#include "tools/cutconv/png/png_image.h"

namespace {

using namespace cutconv_test;

// Palette index (or grey level) of pixel x in a packed 1-8 bit row.
uint32_t Index(const PngImage& image, uint32_t x, uint32_t y) {
  const uint8_t* row = image.Row(y);
  // At 8 bits a pixel is its own byte, and this early return also keeps the shift below for the
  // packed depths of 1, 2 and 4.
  if (image.bitDepth == 8) return row[x];
  // These depths divide 8, so a pixel never straddles two bytes, and the leftmost pixel sits in
  // the high bits. At 2 bits, x = 5 starts at bit 10: byte 1, shift 8 - 2 - 2 = 4, mask 3.
  const uint32_t bit = x * image.bitDepth;
  return (row[bit / 8] >> (8 - image.bitDepth - bit % 8)) & ((1u << image.bitDepth) - 1);
}
// The inverse of Index. For packed depths v must be below 1 << bitDepth: it is not masked, so a
// larger value would spill into the neighbouring pixels.
void SetIndex(PngImage* image, uint32_t x, uint32_t y, uint32_t v) {
  uint8_t* row = image->Row(y);
  if (image->bitDepth == 8) {
    row[x] = static_cast<uint8_t>(v);
    return;
  }
  const uint32_t bit = x * image->bitDepth;
  const int shift = 8 - image->bitDepth - static_cast<int>(bit % 8);
  // Clears the pixel's own bits before setting them, so a pixel can be written twice, as
  // RandomPalettePng does with the last one.
  row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~(((1u << image->bitDepth) - 1) << shift)) | (v << shift));
}

// Builds a palette image of random size, up to 70 x 40. It takes the generator by reference and
// advances it, so a caller's later images depend on the earlier ones.
PngImage RandomPalettePng(std::mt19937& random, uint32_t colours) {
  PngImage image;
  image.kind = PngKind::Palette;
  // Picks the smallest depth that can number the colours: 3 colours take 2 bits, 9 take 4 and 17
  // already take 8.
  image.bitDepth = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
  image.width = 1 + random() % 70;
  image.height = 1 + random() % 40;
  for (uint32_t i = 0; i < colours; ++i)
    image.palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
  image.Allocate();
  // About a third of the pixels are random. The others form runs of five equal indices that step
  // by one from row to row, so both repeated and changing pixels occur.
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      SetIndex(&image, x, y, random() % 3 == 0 ? random() % colours : (x / 5 + y) % colours);
  // Without this a small image might not use the highest index at all. With it the largest index
  // in the pixels is always colours - 1, even in a 1 x 1 image.
  SetIndex(&image, image.width - 1, image.height - 1, colours - 1);  // every entry counts
  return image;
}

TEST_F(CutconvTest, PalettePngsRoundTripExactly) {
  // The fixed seed gives the same ten images on each run, so a failure can be repeated.
  std::mt19937 random(20261222);
  // The counts lie on both sides of the depth changes (2 and 3, 16 and 17) and end at 256, the
  // most that an 8-bit index can number.
  for (uint32_t colours : {1u, 2u, 3u, 4u, 9u, 16u, 17u, 100u, 255u, 256u}) {
    SCOPED_TRACE(colours);
    const PngImage original = RandomPalettePng(random, colours);
    Save(Path("in.png"), original);
    // The file names are the same for each count, so --force is needed from the second round on;
    // without it encode refuses an existing output.
    ASSERT_EQ(Cutconv("encode --force -o " + Path("pic.cut") + " " + Path("in.png")).exitCode, 0);
    const CommandRun decoded = Cutconv("decode --force -o " + Path("back.png") + " " + Path("pic.cut"));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const PngImage back = Load(Path("back.png"));
    ASSERT_EQ(back.width, original.width);
    ASSERT_EQ(back.height, original.height);
    ASSERT_EQ(back.kind, PngKind::Palette);
    // Compares the number of entries as well as their colours, so a palette padded to 256 entries
    // would fail here.
    EXPECT_EQ(back.palette, original.palette);
    // Pixels are compared through Index and not as raw bytes, so the decoded file may pack them at
    // another depth than the original.
    for (uint32_t y = 0; y < original.height; ++y)
      for (uint32_t x = 0; x < original.width; ++x)
        ASSERT_EQ(Index(back, x, y), Index(original, x, y)) << x << "," << y;
  }
}

TEST_F(CutconvTest, GreyPngComesBackGrey) {
  PngImage grey;
  grey.kind = PngKind::Grey;
  grey.width = 40;
  grey.height = 3;
  grey.Allocate();
  // The values wrap at 256 (i = 37 gives 259, stored as 3), so the grey levels are spread over the
  // range and out of order.
  for (size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = static_cast<uint8_t>(i * 7);
  Save(Path("grey.png"), grey);
  ASSERT_EQ(Cutconv("encode -o " + Path("grey.cut") + " " + Path("grey.png")).exitCode, 0);
  ASSERT_EQ(Cutconv("decode -o " + Path("back.png") + " " + Path("grey.cut")).exitCode, 0);
  const PngImage back = Load(Path("back.png"));
  EXPECT_EQ(back.kind, PngKind::Grey);
  EXPECT_EQ(back.pixels, grey.pixels);
}

TEST_F(CutconvTest, RgbGetsAnExactPaletteOrAClearRefusal) {
  PngImage rgb;
  rgb.kind = PngKind::Rgb;
  rgb.width = 20;
  rgb.height = 15;  // 300 pixels
  rgb.Allocate();
  // Red and green each take ten values and blue is fixed, which makes 100 colours, each used three
  // times: pixels 5, 105 and 205 are alike. That fits a palette of 256.
  for (uint32_t i = 0; i < 300; ++i) {
    rgb.pixels[3 * i] = static_cast<uint8_t>(i % 10 * 20);
    rgb.pixels[3 * i + 1] = static_cast<uint8_t>(i / 10 % 10 * 20);
    rgb.pixels[3 * i + 2] = 7;
  }
  Save(Path("rgb.png"), rgb);
  ASSERT_EQ(Cutconv("encode -o " + Path("rgb.cut") + " " + Path("rgb.png")).exitCode, 0);
  ASSERT_EQ(Cutconv("decode -o " + Path("back.png") + " " + Path("rgb.cut")).exitCode, 0);
  const PngImage back = Load(Path("back.png"));
  ASSERT_EQ(back.kind, PngKind::Palette);
  for (uint32_t i = 0; i < 300; ++i) {
    // The order of the palette is left open, since only the colour reached through it is compared.
    // Using pixels[i] directly as the index relies on one byte per pixel, which 100 colours
    // require.
    const Rgb c = back.palette[back.pixels[i]];
    EXPECT_EQ(c, (Rgb{rgb.pixels[3 * i], rgb.pixels[3 * i + 1], rgb.pixels[3 * i + 2]}));
  }

  // Blue wraps at 256, yet no colour repeats: pixels 0 and 256 both have blue 0 but differ in red,
  // 0 against 120. Pixels 100 or 200 apart share red and green but differ in blue.
  for (uint32_t i = 0; i < 300; ++i) rgb.pixels[3 * i + 2] = static_cast<uint8_t>(i);  // 300 colours
  Save(Path("many.png"), rgb);
  const CommandRun refused = Cutconv("encode -o " + Path("many.cut") + " " + Path("many.png"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("300 colours"), std::string::npos) << refused.err;
  // The refusal must come before either output appears, both the picture and its companion
  // palette.
  EXPECT_FALSE(fs::exists(Path("many.cut")));
  EXPECT_FALSE(fs::exists(Path("many.PAL")));
}

// What a viewer sees of stored pixel (x, y) of a W x H image, per orientation.
struct View {
  const char* name;
  // True where the viewer sees width and height swapped: a stored 5 x 3 image is seen as 3 x 5.
  bool exchanged;
  // Gives the column in which stored pixel (x, y) is seen; w and h are the stored size, not the
  // seen one.
  int (*column)(int x, int y, int w, int h);
  int (*row)(int x, int y, int w, int h);
};
// The first word of a name tells where stored row 0 is seen and the second where stored column 0
// is. With right-top in a 5 x 3 image, stored (0, 0) is seen at (2, 0) and stored (4, 0) at (2,
// 4).
const View kViews[] = {
    {"top-left", false, [](int x, int, int, int) { return x; }, [](int, int y, int, int) { return y; }},
    {"top-right", false, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int) { return y; }},
    {"bottom-left", false, [](int x, int, int, int) { return x; }, [](int, int y, int, int h) { return h - 1 - y; }},
    {"bottom-right", false, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
    {"right-top", true, [](int, int y, int, int h) { return h - 1 - y; }, [](int x, int, int, int) { return x; }},
    {"left-top", true, [](int, int y, int, int) { return y; }, [](int x, int, int, int) { return x; }},
    {"right-bottom", true, [](int, int y, int, int h) { return h - 1 - y; }, [](int x, int, int w, int) { return w - 1 - x; }},
    {"left-bottom", true, [](int, int y, int, int) { return y; }, [](int x, int, int w, int) { return w - 1 - x; }},
};

TEST_F(CutconvTest, OrientationsAreBroughtUpright) {
  std::mt19937 random(7);
  // Only the palette and the 8-bit depth of this image are kept. Its random size is replaced, so
  // Allocate has to run again before the pixels are written.
  PngImage stored = RandomPalettePng(random, 200);
  stored.width = 5;
  stored.height = 3;
  stored.Allocate();
  // The indices run from 0 to 182, all different and all inside the 200-entry palette, so a single
  // misplaced pixel shows.
  for (uint32_t i = 0; i < 15; ++i) stored.pixels[i] = static_cast<uint8_t>(i * 13);
  Save(Path("stored.png"), stored);
  for (const View& view : kViews) {
    SCOPED_TRACE(view.name);
    const CommandRun encoded = Cutconv(std::string("encode --force --orientation ") + view.name + " -o " +
                                Path("o.cut") + " " + Path("stored.png"));
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    ASSERT_EQ(Cutconv("decode --force -o " + Path("o.png") + " " + Path("o.cut")).exitCode, 0);
    const PngImage seen = Load(Path("o.png"));
    ASSERT_EQ(seen.width, view.exchanged ? 3u : 5u);
    ASSERT_EQ(seen.height, view.exchanged ? 5u : 3u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(Index(seen, view.column(x, y, 5, 3), view.row(x, y, 5, 3)), stored.pixels[y * 5 + x])
            << x << "," << y;
  }
}

TEST_F(CutconvTest, PortableDropsTheEmptyPacketBeforeTheTerminator) {
  Save(Path("abbb.png"), Abbb());
  ASSERT_EQ(Cutconv("encode --exact -o " + Path("plain.cut") + " " + Path("abbb.png")).exitCode, 0);
  ASSERT_EQ(Cutconv("encode --portable -o " + Path("portable.cut") + " " + Path("abbb.png")).exitCode, 0);
  const std::string plain = Slurp(Path("plain.cut")), portable = Slurp(Path("portable.cut"));
  // After the three header words comes the line's length, 6, then one literal pixel (01 00), a run
  // of three (83 01), an empty packet and the terminator. The explicit lengths, 14 here and 13
  // below, are needed because the strings contain zero bytes.
  EXPECT_EQ(plain, std::string("\x04\x00\x01\x00\x00\x00\x06\x00\x01\x00\x83\x01\x00\x00", 14));
  EXPECT_EQ(portable, std::string("\x04\x00\x01\x00\x00\x00\x05\x00\x01\x00\x83\x01\x00", 13));
  ASSERT_EQ(Cutconv("decode -o " + Path("back.png") + " " + Path("portable.cut")).exitCode, 0);
  // The shorter line must still decode to the same pixels, so the packet that was dropped carried
  // none.
  EXPECT_EQ(Load(Path("back.png")).pixels, Abbb().pixels);
}

TEST_F(CutconvTest, InfoReportsSizeAndPalette) {
  // RandomPalettePng needs an lvalue generator. Dereferencing the temporary pointer gives one that
  // lives until the end of this statement.
  PngImage image = RandomPalettePng(*std::make_unique<std::mt19937>(3), 5);
  image.width = 3;
  image.height = 2;
  image.Allocate();
  Save(Path("small.png"), image);
  ASSERT_EQ(Cutconv("encode -o " + Path("small.cut") + " " + Path("small.png")).exitCode, 0);
  const CommandRun text = Cutconv("info " + Path("small.cut"));
  EXPECT_EQ(text.exitCode, 0);
  // The padded size counts each 3-byte row as 4 bytes, so two rows make 8. The source PNG is
  // packed at 4 bits, but the CUT file is reported at 8 bits per pixel.
  EXPECT_NE(text.out.find("3 x 2, 8 bits per pixel, 6 pixels, padded image size 8 bytes, file size "),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("companion palette " + Path("small.PAL") + " exists; its colours are used"),
            std::string::npos)
      << text.out;
  const CommandRun json = Cutconv("info --json " + Path("small.cut"));
  EXPECT_NE(json.out.find("\"width\":3,\"height\":2,\"bitsPerPixel\":8,\"imageSize\":8,\"palette\":\"found\""),
            std::string::npos)
      << json.out;
  // With the companion file gone, info must notice its absence and name the fallback instead of
  // failing.
  fs::remove(Path("small.PAL"));
  EXPECT_NE(Cutconv("info " + Path("small.cut")).out.find("does not exist; the grey ramp is used"),
            std::string::npos);
}

// A failure names a result code only when the module returned it; cutconv's
// own refusals are words alone.
TEST_F(CutconvTest, FailuresCarryOnlyTheModulesCodes) {
  const CommandRun missing = Cutconv("decode " + Path("nothing.cut"));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open: No such file or directory\n"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("RESULT_"), std::string::npos) << missing.err;

  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before cutconv opens it.
  std::ofstream(Path("junk.cut"), std::ios::binary) << "not a cut file at all";
  const CommandRun junk = Cutconv("info " + Path("junk.cut"));
  EXPECT_EQ(junk.exitCode, 1);
  // The numbers are the text read as little-endian words: "no" is 0x6F6E = 28526, "t " is 0x2074 =
  // 8308 and "a " is 0x2061 = 8289.
  EXPECT_NE(junk.err.find("not a well-formed CUT file: its header's reserved word is 8289, not 0 (28526 x 8308) (RESULT_BAD_FORMAT)"),
            std::string::npos)
      << junk.err;

  PngImage image = RandomPalettePng(*std::make_unique<std::mt19937>(5), 4);
  Save(Path("p.png"), image);
  ASSERT_EQ(Cutconv("encode -o " + Path("p.cut") + " " + Path("p.png")).exitCode, 0);
  const CommandRun again = Cutconv("encode -o " + Path("p.cut") + " " + Path("p.png"));
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists (use --force)\n"), std::string::npos) << again.err;
  EXPECT_EQ(Cutconv("encode --force -o " + Path("p.cut") + " " + Path("p.png")).exitCode, 0);

  // An output name longer than any file system allows cannot be created.
  const CommandRun tooLong = Cutconv("decode -o " + Path(std::string(252, 'n') + ".png") + " " + Path("p.cut"));
  // The name has 252 + 4 = 256 characters, one more than the usual limit of 255. The failure must
  // give a single line without a result code.
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_EQ(CountLines(tooLong.err), 1u) << tooLong.err;
  EXPECT_EQ(tooLong.err.find("RESULT_"), std::string::npos) << tooLong.err;

  // Mistakes in the command line end with 2, unlike the failures above, which end with 1.
  EXPECT_EQ(Cutconv("frobnicate x").exitCode, 2);
  EXPECT_EQ(Cutconv("encode --orientation sideways " + Path("p.png")).exitCode, 2);
  EXPECT_EQ(Cutconv("rotate " + Path("p.png")).exitCode, 2);
}

// With --jobs 4 the other files are encoded while the first is held back
// (the test build holds it until its .release file exists), which one
// worker at a time could not do; every output has the pixels of its input,
// and the lines come in the inputs' order.
TEST_F(CutconvTest, BatchesRunInParallelAndKeepTheirOrder) {
  std::mt19937 random(11);
  std::vector<PngImage> images;
  std::string inputs;
  for (int i = 0; i < 6; ++i) {
    // The palettes grow from 1 to 201 colours, so the batch mixes packed and 8-bit inputs.
    images.push_back(RandomPalettePng(random, 1 + i * 40));
    Save(Path("b" + std::to_string(i) + ".png"), images.back());
    inputs += " \"" + Path("b" + std::to_string(i) + ".png") + "\"";
  }
  // The hold needs POSIX shell syntax (a background subshell and an environment prefix), so under
  // a Windows shell the batch simply runs to its end.
  if (UnderWindowsShell()) {
    ASSERT_EQ(Cutconv("encode --jobs 4 -d " + Path("cuts") + inputs).exitCode, 0);
  } else {
    const std::string status = Path("status.txt");
    // The trailing & lets the test go on while the batch runs, so the 0 checked below says only
    // that the shell started it. The batch's own exit code reaches the test through the status
    // file.
    const std::string command = "( CUTCONV_TEST_HOLD='" + Path("b0.png") + "' \"" +
                                std::string(CUTCONV_TESTHOOKS_PATH) + "\" encode --jobs 4 -d \"" + Path("cuts") +
                                "\"" + inputs + " >/dev/null 2>&1; echo $? >\"" + status + "\" ) &";
    ASSERT_EQ(cut::test::RunShellCommand(command.c_str()), 0);
    bool othersDone = false;
    for (int tries = 0; tries < 600 && !othersDone; ++tries) {  // up to a minute
      othersDone = fs::exists(Path("cuts/b5.cut")) && fs::exists(Path("cuts/b5.PAL"));
      if (!othersDone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // This must be read before the release file is written; afterwards b0 may finish at any
    // moment.
    const bool heldBack = Slurp(status).empty() && !fs::exists(Path("cuts/b0.cut"));
    // Written even if the wait above ran out, so that the held process is let go and can end.
    WriteBytes(Path("b0.png.release"), "");
    // The status file gets its text only after the batch has ended, so this wait also keeps the
    // decoding below from reading unfinished outputs.
    for (int tries = 0; tries < 600 && Slurp(status).empty(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(othersDone) << "the other files waited for the held one";
    EXPECT_TRUE(heldBack);
    EXPECT_EQ(Slurp(status), "0\n");
  }
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::string back = Path("back" + std::to_string(i) + ".png");
    ASSERT_EQ(Cutconv("decode -o " + back + " " + Path("cuts/b" + std::to_string(i) + ".cut")).exitCode, 0);
    const PngImage decoded = Load(back);
    ASSERT_EQ(decoded.width, images[i].width);
    ASSERT_EQ(decoded.height, images[i].height);
    EXPECT_EQ(decoded.palette, images[i].palette);
    for (uint32_t y = 0; y < decoded.height; ++y)
      for (uint32_t x = 0; x < decoded.width; ++x)
        ASSERT_EQ(Index(decoded, x, y), Index(images[i], x, y)) << x << "," << y;
  }
  const CommandRun info = Cutconv("info --jobs 3 " + Path("cuts/b0.cut") + " " + Path("cuts/b5.cut"));
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_LT(info.out.find("b0.cut"), info.out.find("b5.cut"));
}

TEST_F(CutconvTest, RotateTurnsClockwise) {
  PngImage rgb;
  rgb.kind = PngKind::Rgb;
  rgb.width = 3;
  rgb.height = 2;
  rgb.Allocate();
  // The 18 bytes run from 0 to 187 without wrapping and are all different, so swapped channels
  // show as well as misplaced pixels.
  for (size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<uint8_t>(i * 11);
  Save(Path("r.png"), rgb);
  ASSERT_EQ(Cutconv("rotate " + Path("r.png") + " " + Path("t.png") + " --angle 90").exitCode, 0);
  const PngImage turned = Load(Path("t.png"));
  // A quarter turn swaps the sides, 3 x 2 into 2 x 3. Stored (0, 0) moves to (1, 0) and stored (2,
  // 1) to (0, 2).
  ASSERT_EQ(turned.width, 2u);
  ASSERT_EQ(turned.height, 3u);
  // Clockwise: stored (x, y) goes to (H-1-y, x).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(turned.pixels[(x * 2 + (1 - y)) * 3 + c], rgb.pixels[(y * 3 + x) * 3 + c]);
  // An angle of 0 must give the pixels back unchanged. The output exists from the first turn,
  // hence --force.
  ASSERT_EQ(Cutconv("rotate --force " + Path("r.png") + " " + Path("t.png") + " --angle 0").exitCode, 0);
  EXPECT_EQ(Load(Path("t.png")).pixels, rgb.pixels);
}

}  // namespace
