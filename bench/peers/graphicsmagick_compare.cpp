// GraphicsMagick's side of the comparison (its C interface, run as a black
// box): the CUT reader and the quarter turn (RotateImage by 90 degrees), on
// as many threads as asked for. Its rotation by other angles is one method
// of its own (shears), so it has no row for nearest, linear or cubic.
#include <magick/api.h>

#include <cstdio>

#include "peer_common.h"

namespace {

using compare::RotateRequest;

int Version() {
  unsigned long number = 0;
  std::printf("{\"version\": \"%s\"}\n", GetMagickVersion(&number));
  return 0;
}

int Read(const char* path) {
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  ImageInfo* info = CloneImageInfo(nullptr);
  std::snprintf(info->filename, sizeof info->filename, "cut:%s", path);
  Image* image = ReadImage(info, &exception);
  if (!image) return compare::Fail("ReadImage failed");
  std::printf("{\"width\": %lu, \"height\": %lu}\n", image->columns, image->rows);
  DestroyImage(image);
  DestroyImageInfo(info);
  DestroyExceptionInfo(&exception);
  return 0;
}

int Rotate(const RotateRequest& r) {
  if (r.method != "quarter") return compare::NotAvailable();
  SetMagickResourceLimit(ThreadsResource, static_cast<magick_int64_t>(r.threads));
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  const std::vector<uint8_t> pixels = compare::Picture(r);
  Image* source = ConstituteImage(r.side, r.side, r.depth == 8 ? "I" : "RGB", CharPixel,
                                  pixels.data(), &exception);
  if (!source) return compare::Fail("ConstituteImage failed");
  Image* result = nullptr;
  unsigned long width = 0, height = 0;
  compare::Timings timings;
  const bool ok = compare::Repeat(
      r.repetitions, r.budget, &timings, [] { return true; },
      [&] { return (result = RotateImage(source, 90.0, &exception)) != nullptr; },
      [&] {
        width = result->columns;
        height = result->rows;
        DestroyImage(result);
      });
  if (!ok) return compare::Fail("rotation failed");
  compare::Print(timings, width, height);
  DestroyImage(source);
  DestroyExceptionInfo(&exception);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitializeMagick(argv[0]);
  const int status = compare::RunPeer(argc, argv, {Version, Read, Rotate, nullptr});
  DestroyMagick();
  return status;
}
