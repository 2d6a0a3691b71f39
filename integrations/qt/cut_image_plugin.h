// The Qt 5 image-format plugin for CUT files: QImageReader reads them
// (Indexed8 with the PAL's colours, the companion found beside a file by the
// C library's rule, a grey ramp otherwise; the size from the header alone),
// QImageWriter writes CUT + PAL. Every format rule is the C library's.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

class CutImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool write(const QImage& image) override;
  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;

  // Whether the device's next bytes are a CUT header (it is not moved).
  static bool canRead(QIODevice* device);
};

class CutImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "cut.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
