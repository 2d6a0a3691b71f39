// DevIL's side of the comparison (run as a black box through its public
// interface): its CUT reader only.
#include <IL/il.h>

#include <cstdio>

#include "peer_common.h"

namespace {

int Version() {
  std::printf("{\"version\": \"DevIL %d\"}\n", ilGetInteger(IL_VERSION_NUM));
  return 0;
}

int Read(const char* path) {
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  if (!ilLoad(IL_CUT, path)) return compare::Fail("ilLoad failed");
  std::printf("{\"width\": %d, \"height\": %d}\n", ilGetInteger(IL_IMAGE_WIDTH),
              ilGetInteger(IL_IMAGE_HEIGHT));
  ilDeleteImages(1, &image);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ilInit();
  return compare::RunPeer(argc, argv, {Version, Read, nullptr, nullptr});
}
