/*
 * The caller takes a temporary name from TemporaryOutput, writes the PNG there, then passes it
 * with the final name to DeliverPng, which publishes or copies it.
 */
#include "tools/cutconv/png/png_output.h"

#include <filesystem>
#include <system_error>

#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/std_streams.h"
#include "tools/cutconv/publish/publish.h"

namespace fs = std::filesystem;

namespace cutconv {

std::string TemporaryBeside(const std::string& output) {
  if (output != "-") return output;
  // The error code replaces an exception: without a temporary folder the name falls back to the
  // current one.
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  return NarrowName((ec ? fs::path(".") : folder) / "cutconv-stdout.png");
}

std::string TemporaryOutput(Temporaries* temporaries, const std::string& output, bool companion,
                            std::string* why) {
  return temporaries->Reserve(TemporaryBeside(output), companion, why);
}

Outcome DeliverPng(const std::string& temporary, const std::string& output, bool force) {
  // force matters only here, as standard output has nothing to replace.
  if (output != "-") return PublishFile(temporary, output, force);
  std::string why;
  if (!CopyToStandardOutput(temporary, &why)) return {cut::RESULT_WRITE_FAILED, why};
  return {};
}

}  // namespace cutconv
