// Upright rows of an image stored in each orientation, against a model that
// places every stored pixel where a viewer sees it, at sizes and buffer
// sizes that cross every band, group and read boundary.
#include "tools/cutconv/image/upright_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "tests/cutconv/cutconv_run.h"
#include "tests/cutconv/upright_model.h"

namespace cutconv_test {
namespace {

using cutconv::Outcome;

class UprightRowsTest : public CutconvTest {};

TEST_F(UprightRowsTest, EveryOrientationMatchesTheViewersModel) {
  std::mt19937 random(2027);
  const size_t buffers[] = {1, 5, 64, 300, 4096, cutconv::UprightRows::kBufferBytes};
  for (int round = 0; round < 150; ++round) {
    const View& view = kViews[round % 8];
    uint32_t w = 1 + random() % (round % 3 == 0 ? 3 : 45), h = 1 + random() % (round % 5 == 0 ? 2 : 45);
    size_t buffer = buffers[random() % std::size(buffers)];
    if (round % 10 == 1) {  // bands of more stored rows than are staged at once (64), 16 columns and more
      w = 16 + random() % 40, h = 65 + random() % 140;
      buffer = cutconv::UprightRows::kBufferBytes;
    }
    const bool shuffled = round % 7 == 0;  // upright rows asked for in any order
    SCOPED_TRACE(testing::Message() << "perspective " << view.perspective << ", " << w << " x " << h
                                    << ", buffer " << buffer << (shuffled ? ", shuffled" : ""));
    std::vector<uint8_t> stored(size_t{w} * h);
    for (uint8_t& pixel : stored) pixel = static_cast<uint8_t>(random());
    const uint32_t uprightWidth = view.exchanged ? h : w, uprightHeight = view.exchanged ? w : h;
    std::vector<uint8_t> expected(stored.size());
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        expected[size_t{view.row(x, y, w, h)} * uprightWidth + view.column(x, y, w, h)] = stored[size_t{y} * w + x];

    StoredRows source(stored, w);
    cutconv::UprightRows upright(&source, w, h, view.perspective, buffer);
    ASSERT_EQ(upright.width(), uprightWidth);
    ASSERT_EQ(upright.height(), uprightHeight);
    if (upright.NeedsScratch()) {
      WriteBytes(Path("scratch"), "");  // reserved, as encode does
      const Outcome kept = upright.Store(Path("scratch"));
      ASSERT_TRUE(kept.ok()) << kept.what;
    }
    std::vector<uint32_t> order(uprightHeight);
    std::iota(order.begin(), order.end(), 0u);
    if (shuffled && upright.NeedsScratch()) std::shuffle(order.begin(), order.end(), random);
    std::vector<uint8_t> got(stored.size());
    for (uint32_t r : order) {
      const Outcome row = upright.Row(r, got.data() + size_t{r} * uprightWidth);
      ASSERT_TRUE(row.ok()) << row.what;
    }
    ASSERT_EQ(got, expected);
    EXPECT_FALSE(upright.Row(uprightHeight, got.data()).ok());
  }
}

TEST_F(UprightRowsTest, FailuresOfTheStoredRowsAndTheScratchFileAreReported) {
  const std::vector<uint8_t> stored(12 * 10, 7);
  {
    // Rows 0 to 5 succeed and row 6 fails. Six rows of 12 bytes are 72, more than the 40-byte
    // buffer, so the failure comes in the middle of the work.
    StoredRows source(stored, 12, 6);
    cutconv::UprightRows upright(&source, 12, 10, cut::PERSPECTIVE_RIGHT_TOP, 40);
    WriteBytes(Path("scratch"), "");
    const Outcome got = upright.Store(Path("scratch"));
    // Store must hand on the source's own code and text, not replace them with a scratch file
    // error.
    EXPECT_EQ(got.code, cut::RESULT_READ_FAILED);
    EXPECT_EQ(got.what, "the stored rows failed");
  }
  {
    StoredRows source(stored, 12);
    // Upside down, the last stored row is wanted first, which a source read from the top cannot
    // give without a scratch file.
    cutconv::UprightRows upright(&source, 12, 10, cut::PERSPECTIVE_BOTTOM_LEFT);
    // A scratch file that is not there (removed by an interruption) is not made again.
    const Outcome got = upright.Store(Path("missing"));
    EXPECT_EQ(got.code, cut::RESULT_OPEN_FAILED);
    EXPECT_NE(got.what.find("cannot open the scratch file"), std::string::npos) << got.what;
    EXPECT_FALSE(fs::exists(Path("missing")));
    std::vector<uint8_t> row(12);
    // After a failed Store, asking for a row must give an error, not pixels.
    EXPECT_FALSE(upright.Row(0, row.data()).ok());
  }
  {
    // A mirror passes the stored rows' failure on as it comes.
    StoredRows source(stored, 12, 0);
    cutconv::UprightRows upright(&source, 12, 10, cut::PERSPECTIVE_TOP_RIGHT);
    std::vector<uint8_t> row(12);
    EXPECT_EQ(upright.Row(0, row.data()).what, "the stored rows failed");
  }
}

}  // namespace
}  // namespace cutconv_test
