// The scratch file of a turned encode, in the large-file form of each
// system: the largest image's takes 4 GiB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cutconv {

// Opens the reserved (empty) scratch file for update, never creating it
// again; null with errno set when it cannot be opened.
FILE* OpenScratchFile(const std::string& path);

// Puts the file's position at `offset` from its start.
bool SeekScratchFile(FILE* file, uint64_t offset);

}  // namespace cutconv
