// Standard input and output as image files: `-` names them on the command
// line, and cutconv, whose module and PNG code work on files, passes them
// through a temporary file.
#pragma once

#include <cstdio>
#include <string>

namespace cutconv {

// Puts standard input, standard output or both into binary mode where the
// system has a text mode (Windows would turn the bytes 0x0A of an image into
// 0x0D 0x0A, and end its input at a byte 0x1A). Text lines keep the text mode.
void UseBinaryStandardStreams(bool input, bool output);

// Whether standard error is a terminal (for progress bars).
bool StandardErrorIsTerminal();

// Copies all of standard input into the file at `path`; false with *error.
bool SpoolStandardInput(const std::string& path, std::string* error);

// Copies the file at `path` to standard output; false with *error.
bool CopyToStandardOutput(const std::string& path, std::string* error);

// Flushes `stream`; when it is standard output and the flush fails, the
// system's reason is kept for FinishStandardOutput's message.
void FlushLines(FILE* stream);

// The exit status once standard output is flushed: at least 1 when any
// write to it failed (a full disk, a closed stream), with a message on
// standard error unless the failure was reported already.
int FinishStandardOutput(int status);

}  // namespace cutconv
