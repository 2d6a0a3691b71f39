// Command line shared by the peer programs of the comparison: the same
// commands as the module's cut_compare (read, rotate, page, version), each
// program answering those its library can do and "n/a" to the others.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "content.h"
#include "timing.h"

namespace compare {

struct RotateRequest {
  std::string method;  // quarter, nearest, linear, cubic
  int32_t depth = 8;   // 8 (grey) or 24 (RGB)
  int32_t side = 0;
  int32_t threads = 1;
  int32_t repetitions = 1;
  double budget = 0;
};

struct PageRequest {
  Page page = Page::kMostlyWhite;
  int32_t width = 0, height = 0;
  int32_t repetitions = 1;
  double budget = 0;
};

// The picture of a rotation, `depth / 8` samples per pixel, top row first.
inline std::vector<uint8_t> Picture(const RotateRequest& r) {
  const int32_t channels = r.depth / 8;
  std::vector<uint8_t> pixels(static_cast<size_t>(r.side) * r.side * channels);
  for (int32_t y = 0; y < r.side; ++y)
    PictureRow(&pixels[static_cast<size_t>(y) * r.side * channels], r.side, channels, y);
  return pixels;
}

struct PeerCommands {
  int (*version)();
  int (*read)(const char* path);                 // null: cannot read CUT files
  int (*rotate)(const RotateRequest& request);   // null: no rotations
  int (*page)(const PageRequest& request);       // null: no 1-bit turn
};

inline int NotAvailable() { return Fail("n/a"); }

inline int RunPeer(int argc, char** argv, const PeerCommands& peer) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "version") return peer.version();
  if (command == "read" && argc == 3) return peer.read ? peer.read(argv[2]) : NotAvailable();
  if (command == "rotate" && argc == 8) {
    RotateRequest r{argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    std::atoi(argv[6]), std::atof(argv[7])};
    if (r.depth != 8 && r.depth != 24) return Fail("depth must be 8 or 24");
    return peer.rotate ? peer.rotate(r) : NotAvailable();
  }
  if (command == "page" && argc == 7) {
    const std::string kind = argv[2];
    PageRequest r{kind == "halftone" ? Page::kHalftone : Page::kMostlyWhite, std::atoi(argv[3]),
                  std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6])};
    if (kind != PageName(r.page)) return Fail("unknown page");
    return peer.page ? peer.page(r) : NotAvailable();
  }
  return Fail("usage: version | read FILE | rotate METHOD DEPTH SIDE THREADS REPETITIONS BUDGET | "
              "page KIND WIDTH HEIGHT REPETITIONS BUDGET");
}

}  // namespace compare
