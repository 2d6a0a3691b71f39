// ImageMagick's side of the comparison (MagickCore, run as a black box
// through its public interface): the CUT reader, the quarter turn
// (RotateImage by 90 degrees) and the rotation by 12.5 degrees as a
// distortion growing to the turned picture, sampled without the EWA filter
// (point filter) by nearest, bilinear or Catmull-Rom interpolation, on as
// many threads as asked for.
#include <magick/MagickCore.h>

#include <cstdio>

#include "peer_common.h"

namespace {

using compare::RotateRequest;

int Version() {
  size_t number = 0;
  std::printf("{\"version\": \"%s\"}\n", GetMagickVersion(&number));
  return 0;
}

int Read(const char* path) {
  ExceptionInfo* exception = AcquireExceptionInfo();
  ImageInfo* info = AcquireImageInfo();
  std::snprintf(info->filename, sizeof info->filename, "cut:%s", path);
  Image* image = ReadImage(info, exception);
  if (!image) return compare::Fail("ReadImage failed");
  std::printf("{\"width\": %zu, \"height\": %zu}\n", image->columns, image->rows);
  DestroyImage(image);
  DestroyImageInfo(info);
  DestroyExceptionInfo(exception);
  return 0;
}

int Rotate(const RotateRequest& r) {
  SetMagickResourceLimit(ThreadResource, static_cast<MagickSizeType>(r.threads));
  ExceptionInfo* exception = AcquireExceptionInfo();
  const std::vector<uint8_t> pixels = compare::Picture(r);
  Image* source = ConstituteImage(r.side, r.side, r.depth == 8 ? "I" : "RGB", CharPixel,
                                  pixels.data(), exception);
  if (!source) return compare::Fail("ConstituteImage failed");
  source->filter = PointFilter;
  source->interpolate = r.method == "nearest"  ? NearestNeighborInterpolatePixel
                        : r.method == "linear" ? BilinearInterpolatePixel
                                               : CatromInterpolatePixel;
  SetImageVirtualPixelMethod(source, BackgroundVirtualPixelMethod);
  const bool quarter = r.method == "quarter";
  if (!quarter && r.method != "nearest" && r.method != "linear" && r.method != "cubic")
    return compare::Fail("unknown method");
  const double angle = 12.5;
  Image* result = nullptr;
  size_t width = 0, height = 0;
  compare::Timings timings;
  const bool ok = compare::Repeat(
      r.repetitions, r.budget, &timings, [] { return true; },
      [&] {
        result = quarter ? RotateImage(source, 90.0, exception)
                         : DistortImage(source, ScaleRotateTranslateDistortion, 1, &angle,
                                        MagickTrue, exception);
        return result != nullptr;
      },
      [&] {
        width = result->columns;
        height = result->rows;
        result = DestroyImage(result);
      });
  if (!ok) return compare::Fail("rotation failed");
  compare::Print(timings, static_cast<int64_t>(width), static_cast<int64_t>(height));
  DestroyImage(source);
  DestroyExceptionInfo(exception);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  MagickCoreGenesis(argv[0], MagickFalse);
  const int status = compare::RunPeer(argc, argv, {Version, Read, Rotate, nullptr});
  MagickCoreTerminus();
  return status;
}
