/*
 * Evaluates a function expression and calls it, with one exception check at the end serving both
 * steps: a script that fails to parse and a function that throws each leave their exception in the
 * context.
 */
#include "webext/frame-script.h"

#include <vector>

namespace qvn::FrameScript {

void run(JSCContext* ctx, const char* script, std::initializer_list<JSCValue*> arguments, const char* what) {
  JSCValue* fn = jsc_context_evaluate(ctx, script, -1);
  if (fn && jsc_value_is_function(fn)) {
    std::vector<JSCValue*> args(arguments);
    JSCValue* r = jsc_value_function_callv(fn, static_cast<guint>(args.size()), args.data());
    if (r) g_object_unref(r);
  }
  if (JSCException* ex = jsc_context_get_exception(ctx)) {
    g_printerr("[qvn] %s failed in a frame: %s\n", what, jsc_exception_get_message(ex));
    jsc_context_clear_exception(ctx);
  }
  if (fn) g_object_unref(fn);
}

}  // namespace qvn::FrameScript
