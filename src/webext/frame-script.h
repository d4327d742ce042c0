// Running a set-up script in a frame before the page's own scripts: the one
// way every web extension of the program wraps or defines something there.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <initializer_list>

namespace qvn::FrameScript {

// Evaluates `script`, a function expression, in `ctx` and calls it once with
// `arguments`. An exception it throws is one line on standard error, naming
// `what` ("<what> failed in a frame"), and is cleared, so the page loads on.
void run(JSCContext* ctx, const char* script, std::initializer_list<JSCValue*> arguments, const char* what);

}  // namespace qvn::FrameScript
