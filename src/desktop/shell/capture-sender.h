// `quorvani --capture`: the text the user has selected in any program, sent
// to the running copy (or kept by this one when it becomes that copy). Linux
// has no Services menu; a launcher action or a keyboard shortcut runs this.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace qvn::CaptureSender {

// The action of the running copy that receives the text (its UTF-8 bytes,
// "ay", so that U+0000 travels too).
inline constexpr const char* action = "capture";

// Piped standard input when there is a pipe, a socket or a file (never a
// selection in its place, also when it holds no text), else the PRIMARY
// selection, else the clipboard; cleaned and cut before it goes anywhere;
// "" when there is none or it is only white space.
std::string collect();

// In the launching process: collects, then hands the text to the running
// copy and answers 0, or keeps it for this copy and answers -1 (go on and
// run). No text, or only white space: nothing is sent, the message on
// standard error and 1.
int run(GApplication* app);

// The text this copy kept for itself, once.
std::optional<std::string> takePending();

}  // namespace qvn::CaptureSender
