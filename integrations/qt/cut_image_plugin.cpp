/*
 * Lets Qt load and save CUT pictures by driving the cutfilter C library from a QIODevice. The
 * plugin decides from the format name, or else from the header bytes, whether a device can be
 * handled, and makes a handler bound to it. Reading hands the library a device callback and
 * decodes straight into an indexed QImage; writing first reduces the picture to indexes and a
 * palette, then feeds rows to the library's writer. When the device is a file, the palette file
 * beside it is used as well. Library objects are configured before they are opened, and unique_ptr
 * frees them on each early return.
 */
#include "cut_image_plugin.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QVariant>
#include <QVector>

#include <memory>

#include "cutfilter.h"

namespace {

struct ReaderDeleter {
  void operator()(cutfilter_reader* reader) const { cutfilter_reader_destroy(reader); }
};
struct WriterDeleter {
  void operator()(cutfilter_writer* writer) const { cutfilter_writer_destroy(writer); }
};
using Reader = std::unique_ptr<cutfilter_reader, ReaderDeleter>;
using Writer = std::unique_ptr<cutfilter_writer, WriterDeleter>;

// Read callback for the library: `user` must be the QIODevice given in the cutfilter_io. A short
// count is passed on as it is, and any negative result becomes -1.
ptrdiff_t ReadDevice(void* user, void* bytes, size_t size) {
  const qint64 got = static_cast<QIODevice*>(user)->read(static_cast<char*>(bytes), static_cast<qint64>(size));
  return got < 0 ? -1 : static_cast<ptrdiff_t>(got);
}

ptrdiff_t WriteDevice(void* user, const void* bytes, size_t size) {
  const qint64 put = static_cast<QIODevice*>(user)->write(static_cast<const char*>(bytes), static_cast<qint64>(size));
  return put < 0 ? -1 : static_cast<ptrdiff_t>(put);
}

// The file a device reads or writes, when it is a file.
QString DeviceFileName(QIODevice* device) {
  auto* file = qobject_cast<QFile*>(device);
  return file != nullptr ? file->fileName() : QString();
}

// An empty result means the library gave no companion path, for instance because it did not fit
// the buffer; both callers test for that before using the name.
QString CompanionOf(const QString& cutPath) {
  QByteArray out(4096, '\0');
  if (cutfilter_pal_path(QFile::encodeName(cutPath).constData(), out.data(), out.size()) != CUTFILTER_OK) {
    return QString();
  }
  return QFile::decodeName(out.constData());
}

// A reader of the header at the device's position, which is left where it was.
Reader PeekHeader(QIODevice* device) {
  cutfilter_reader* reader = nullptr;
  if (device == nullptr || cutfilter_reader_create(&reader) != CUTFILTER_OK) return Reader();
  // Ownership is taken before the open, so a rejected header still destroys the reader on return.
  Reader owned(reader);
  // peek does not consume the bytes, so after canRead or a Size query a later read still starts at
  // the header.
  const QByteArray header = device->peek(6);
  if (cutfilter_reader_open_memory(reader, header.constData(), static_cast<size_t>(header.size())) !=
      CUTFILTER_OK) {
    return Reader();
  }
  return owned;
}

// Palette indexes and a colour table for `image`: Indexed8 as it stands,
// grey images on the grey ramp, others of at most 256 colours exactly.
// False for more colours.
bool ToIndexes(const QImage& image, QImage* indexes, QVector<QRgb>* table) {
  if (image.format() == QImage::Format_Indexed8) {
    *indexes = image;
    *table = image.colorTable();
    return true;
  }
  // With this ramp a pixel's index equals its grey level: a white pixel becomes 255, and entry 255
  // is (255, 255, 255).
  if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Mono ||
      image.format() == QImage::Format_MonoLSB) {
    *indexes = image.convertToFormat(QImage::Format_Grayscale8);
    table->clear();
    for (int level = 0; level < 256; ++level) table->append(qRgb(level, level, level));
    return true;
  }
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  QHash<QRgb, int> seen;
  *indexes = QImage(rgb.size(), QImage::Format_Indexed8);
  table->clear();
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* out = indexes->scanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      // The top byte is forced to opaque so that pixels with equal red, green and blue share one
      // key.
      const QRgb colour = in[x] | 0xFF000000u;
      auto found = seen.constFind(colour);
      if (found == seen.constEnd()) {
        // Tested before inserting, so indexes stop at 255 and fit a uchar; the 257th distinct
        // colour ends the conversion, with the outputs partly filled.
        if (seen.size() == 256) return false;
        // The size before insertion is the new index, which matches the position appended to the
        // table. Pixels red, blue, red give indexes 0, 1, 0 and the table {red, blue}.
        found = seen.insert(colour, seen.size());
        table->append(colour);
      }
      out[x] = static_cast<uchar>(*found);
    }
  }
  indexes->setColorTable(*table);
  return true;
}

}  // namespace

bool CutImageHandler::canRead(QIODevice* device) { return static_cast<bool>(PeekHeader(device)); }

// Recording the format here lets Qt report it for a device recognised by its content.
bool CutImageHandler::canRead() const {
  if (!canRead(device())) return false;
  setFormat("cut");
  return true;
}

bool CutImageHandler::read(QImage* image) {
  cutfilter_reader* made = nullptr;
  if (cutfilter_reader_create(&made) != CUTFILTER_OK) return false;
  Reader reader(made);
  // The companion beside a file, as the module finds it; a stream has none.
  const QString name = DeviceFileName(device());
  // The palette path is set before the reader is opened. A device that is not a QFile, or a file
  // with no companion on disk, leaves it unset.
  if (!name.isEmpty()) {
    const QString companion = CompanionOf(name);
    if (!companion.isEmpty() && QFileInfo::exists(companion)) {
      (void)cutfilter_reader_set_palette_path(reader.get(), QFile::encodeName(companion).constData());
    }
  }
  const cutfilter_io io{device(), ReadDevice, nullptr, nullptr};
  if (cutfilter_reader_open_io(reader.get(), &io) != CUTFILTER_OK) {
    qWarning("CUT: %s", cutfilter_reader_message(reader.get()));
    return false;
  }
  const uint32_t width = cutfilter_reader_width(reader.get());
  const uint32_t height = cutfilter_reader_height(reader.get());
  QImage result(static_cast<int>(width), static_cast<int>(height), QImage::Format_Indexed8);
  // QImage is null when the size is invalid or its memory cannot be had, so this must precede any
  // use of its bits.
  if (result.isNull()) return false;
  uint8_t rgb[CUTFILTER_PALETTE_BYTES];
  (void)cutfilter_reader_palette(reader.get(), rgb);
  QVector<QRgb> table(256);
  // The palette is packed as triples: entry 2 comes from bytes 6, 7 and 8.
  for (int i = 0; i < 256; ++i) table[i] = qRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  result.setColorTable(table);
  // QImage pads rows to four bytes, so the stride is passed apart from the width: a row 5 pixels
  // wide takes 8 bytes. The caller's image is assigned after this succeeds, so a failed read
  // leaves it unchanged.
  if (cutfilter_reader_read_rows(reader.get(), result.bits(), static_cast<size_t>(result.bytesPerLine()),
                                 height) != CUTFILTER_OK) {
    qWarning("CUT: %s", cutfilter_reader_message(reader.get()));
    return false;
  }
  *image = result;
  return true;
}

bool CutImageHandler::write(const QImage& image) {
  QImage indexes;
  QVector<QRgb> table;
  // Conversion comes before the palette file is opened, so a picture with too many colours leaves
  // an existing one untouched.
  if (image.isNull() || !ToIndexes(image, &indexes, &table)) {
    qWarning("CUT: an image of more than 256 colours; reduce them first");
    return false;
  }
  // Zeroed because a table may hold fewer than 256 colours; the unused entries are then black.
  uint8_t rgb[CUTFILTER_PALETTE_BYTES] = {};
  for (int i = 0; i < table.size() && i < 256; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(qRed(table[i]));
    rgb[3 * i + 1] = static_cast<uint8_t>(qGreen(table[i]));
    rgb[3 * i + 2] = static_cast<uint8_t>(qBlue(table[i]));
  }
  cutfilter_writer* made = nullptr;
  if (cutfilter_writer_create(&made) != CUTFILTER_OK) return false;
  Writer writer(made);
  (void)cutfilter_writer_set_palette(writer.get(), rgb);

  // The PAL beside a file; a stream gets the CUT file alone.
  QFile pal;
  const QString name = DeviceFileName(device());
  if (!name.isEmpty()) {
    pal.setFileName(CompanionOf(name));
    // Opening empties any palette file already there, before the library has accepted the picture.
    if (pal.fileName().isEmpty() || !pal.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      qWarning("CUT: cannot create the palette beside %s", qPrintable(name));
      return false;
    }
  }
  const cutfilter_io cutIo{device(), nullptr, WriteDevice, nullptr};
  const cutfilter_io palIo{&pal, nullptr, WriteDevice, nullptr};
  const auto height = static_cast<uint32_t>(indexes.height());
  // A null palette target tells the writer that there is no second output, as for a stream.
  bool written = cutfilter_writer_open_io(writer.get(), &cutIo, pal.isOpen() ? &palIo : nullptr,
                                          static_cast<uint32_t>(indexes.width()), height) == CUTFILTER_OK;
  // The first failure clears `written`, which stops the loop and skips the finish call, so the
  // message logged below belongs to that failure.
  for (uint32_t y = 0; written && y < height; ++y) {
    written = cutfilter_writer_write_rows(writer.get(), indexes.constScanLine(static_cast<int>(y)),
                                          static_cast<size_t>(indexes.bytesPerLine()), 1) == CUTFILTER_OK;
  }
  written = written && cutfilter_writer_finish(writer.get()) == CUTFILTER_OK;
  if (!written) {
    qWarning("CUT: %s", cutfilter_writer_message(writer.get()));
    // remove closes the file before deleting it, so no partial palette stays behind; bytes already
    // sent to the device are not taken back.
    if (pal.isOpen()) pal.remove();
  }
  return written;
}

bool CutImageHandler::supportsOption(ImageOption option) const { return option == Size; }

// The size comes from the header alone, so Qt can ask for it without decoding pixels or moving the
// device.
QVariant CutImageHandler::option(ImageOption option) const {
  if (option != Size) return QVariant();
  const Reader header = PeekHeader(device());
  if (!header) return QVariant();
  return QSize(static_cast<int>(cutfilter_reader_width(header.get())),
               static_cast<int>(cutfilter_reader_height(header.get())));
}

// An explicit "cut" is accepted without looking at the device. With no format named, the content
// decides, and that can grant reading but not writing; any other name gets nothing.
QImageIOPlugin::Capabilities CutImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const {
  if (format == "cut") return CanRead | CanWrite;
  if (!format.isEmpty()) return {};
  Capabilities found;
  if (device != nullptr && device->isReadable() && CutImageHandler::canRead(device)) found |= CanRead;
  return found;
}

// The caller owns the returned handler, which refers to the device without owning it.
QImageIOHandler* CutImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new CutImageHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("cut") : format);
  return handler;
}
