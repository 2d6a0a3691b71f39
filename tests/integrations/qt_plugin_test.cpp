// The Qt image plugin as Qt applications use it: QImageReader and
// QImageWriter with the built plugin on Qt's library path, against the C
// library's own decode of the bundled samples and hostile files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <vector>

#include "cutfilter.h"

namespace {

// One library decode, kept as the reference for a Qt image. The pixels are palette indices, one
// byte each, with no padding between rows; rgb holds three bytes per palette entry.
struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t rgb[CUTFILTER_PALETTE_BYTES] = {};
  int source = 0;
};

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function,
// and this one returns its result. After a failed open it therefore still runs on to the end.
Decoded DecodeWithLibrary(const QString& path) {
  Decoded out;
  cutfilter_reader* reader = nullptr;
  EXPECT_EQ(cutfilter_reader_create(&reader), CUTFILTER_OK);
  EXPECT_EQ(cutfilter_reader_open_path(reader, QFile::encodeName(path).constData()), CUTFILTER_OK);
  out.width = cutfilter_reader_width(reader);
  out.height = cutfilter_reader_height(reader);
  // Widening the width first keeps the product from being computed in 32 bits.
  out.pixels.resize(size_t{out.width} * out.height);
  EXPECT_EQ(cutfilter_reader_read_rows(reader, out.pixels.data(), out.width, out.height), CUTFILTER_OK);
  cutfilter_reader_palette(reader, out.rgb);
  out.source = cutfilter_reader_palette_source(reader);
  cutfilter_reader_destroy(reader);
  return out;
}

// Each fatal check guards the next: the sizes must agree before rows are compared, and the table
// must have 256 entries before it is indexed. A failure returns from this helper only, so the
// calling test goes on.
void ExpectSameImage(const QImage& image, const Decoded& want) {
  ASSERT_EQ(image.format(), QImage::Format_Indexed8);
  ASSERT_EQ(image.width(), static_cast<int>(want.width));
  ASSERT_EQ(image.height(), static_cast<int>(want.height));
  const QVector<QRgb> table = image.colorTable();
  ASSERT_EQ(table.size(), 256);
  for (int i = 0; i < 256; ++i) {
    // Entry 200, for example, is compared with bytes 600 to 602. qRgb sets alpha to 255, so the
    // table entries must be opaque too.
    ASSERT_EQ(table[i], qRgb(want.rgb[3 * i], want.rgb[3 * i + 1], want.rgb[3 * i + 2])) << "entry " << i;
  }
  for (uint32_t y = 0; y < want.height; ++y) {
    // Compared row by row because QImage pads each scan line to a multiple of four bytes: a row of
    // width 5 takes 8 bytes there but 5 in want.pixels.
    ASSERT_EQ(0, memcmp(image.constScanLine(static_cast<int>(y)), want.pixels.data() + size_t{y} * want.width,
                        want.width))
        << "row " << y;
  }
}

TEST(QtPlugin, DeclaresTheFormatAndItsType) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("cut"));
  EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("cut"));
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-cut"));
}

TEST(QtPlugin, ReadsTheSamplesWithTheirPalettes) {
  for (const char* name : {"card", "grey", "thin", "wide"}) {
    SCOPED_TRACE(name);
    const QString path = QStringLiteral(CUT_SAMPLES_DIR "/") + name + ".cut";
    QImageReader reader(path);
    ASSERT_TRUE(reader.canRead());
    EXPECT_EQ(reader.format(), "cut");
    const Decoded want = DecodeWithLibrary(path);
    EXPECT_TRUE(reader.supportsOption(QImageIOHandler::Size));
    // Asked before read(), so the size has to be available before the image is decoded through
    // this reader.
    EXPECT_EQ(reader.size(), QSize(static_cast<int>(want.width), static_cast<int>(want.height)));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
    ExpectSameImage(image, want);
  }
}

TEST(QtPlugin, AStreamReadsWithTheGreyRamp) {
  QFile file(QStringLiteral(CUT_SAMPLES_DIR "/card.cut"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QBuffer buffer;
  // The data must be set before the buffer is opened, as QBuffer ignores setData while open. A
  // buffer has no file name, so there is no path from which to find a palette file, and index 200
  // is expected as grey 200.
  buffer.setData(file.readAll());
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);  // found by its content, not a name
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
  EXPECT_EQ(image.color(200), qRgb(200, 200, 200));
}

TEST(QtPlugin, WritesCutAndPalThatReadBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QImage card = QImageReader(QStringLiteral(CUT_SAMPLES_DIR "/card.cut")).read();
  struct Case {
    const char* name;
    QImage image;
  };
  for (const Case& c : {Case{"indexed", card}, Case{"rgb", card.convertToFormat(QImage::Format_RGB32)},
                        Case{"grey", card.convertToFormat(QImage::Format_Grayscale8)}}) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromLatin1(c.name) + ".cut");
    QImageWriter writer(path);
    ASSERT_TRUE(writer.write(c.image)) << qPrintable(writer.errorString());
    EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1(c.name) + ".PAL")));
    const QImage again = QImageReader(path).read();
    ASSERT_FALSE(again.isNull());
    // Both sides are converted to RGB32 so that colours are compared, whatever the pixel format or
    // table order.
    EXPECT_EQ(again.convertToFormat(QImage::Format_RGB32), c.image.convertToFormat(QImage::Format_RGB32));
  }
  QImage many(300, 1, QImage::Format_RGB32);
  // Gives 300 distinct colours, more than a 256-entry palette can hold: x = 255 is (255, 0, 0) and
  // x = 256 is (0, 1, 0). The write must fail and leave no PAL file.
  for (int x = 0; x < 300; ++x) many.setPixel(x, 0, qRgb(x % 256, x / 256, 0));
  QImageWriter refused(dir.filePath("many.cut"));
  EXPECT_FALSE(refused.write(many));
  EXPECT_FALSE(QFile::exists(dir.filePath("many.PAL")));
}

// canRead() may accept a file whose pixel data later proves bad, so the first two cases expect
// true there; read() must give a null image in all four.
TEST(QtPlugin, HostileFilesFailWithoutHarm) {
  QTemporaryDir dir;
  QFile sample(QStringLiteral(CUT_SAMPLES_DIR "/card.cut"));
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  const QByteArray card = sample.readAll();
  struct Case {
    const char* name;
    QByteArray bytes;
    bool canRead;
  };
  for (const Case& c : {Case{"truncated", card.left(card.size() / 2), true},
                        Case{"bad line", QByteArray("\x04\x00\x01\x00\x00\x00\x03\x00\x85\x41\x00", 11), true},
                        Case{"text", QByteArray("not an image\n"), false},
                        Case{"zero width", QByteArray("\x00\x00\x05\x00\x00\x00", 6), false}}) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromLatin1(c.name) + ".cut");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    // Closing flushes the buffered bytes, so the reader sees the whole file.
    file.close();
    QImageReader reader(path, "cut");
    EXPECT_EQ(reader.canRead(), c.canRead);
    EXPECT_TRUE(reader.read().isNull());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The path must be in place before the tests first make Qt look for image plugins.
  QCoreApplication::addLibraryPath(QStringLiteral(CUT_QT_PLUGIN_DIR));
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
