// The text to capture read from a stream (standard input of `--capture`):
// read only as far as the cleaned text needs, never held whole.
#pragma once

#include <string>

namespace qvn::CaptureInput {

// Capture::clean of everything the descriptor gives until its end, with
// invalid UTF-8 repaired. Reading stops once more than Capture::maxChars
// characters are in hand and something other than white space follows them;
// white space after them is read and dropped.
std::string read(int fd);

// Whether the descriptor is a pipe, a socket or a regular file: something a
// caller piped in, not a terminal or a null device.
bool piped(int fd);

}  // namespace qvn::CaptureInput
