// Web-process side of the page bridge. In every frame of the page's script
// world it defines window.webkit.messageHandlers.qvn.postMessage, which sends
// the body to the frame's web view together with whether the frame is the main
// frame and the frame's security origin, and settles the page's promise with
// the reply. The view decides; this side only carries.
#include <webkit2/webkit-web-extension.h>

#include "core/bridge/wire.h"

namespace {

namespace Wire = qvn::Wire;

WebKitWebExtension* gExtension = nullptr;

struct FrameData {
  guint64 pageId;
  bool mainFrame;
};

struct Pending {
  JSCValue* settle;  // function(valueJSON, errorText)
};

void settle(JSCValue* fn, const char* value, const char* error) {
  JSCContext* ctx = jsc_value_get_context(fn);
  JSCValue* v = value ? jsc_value_new_string(ctx, value) : jsc_value_new_null(ctx);
  JSCValue* e = error ? jsc_value_new_string(ctx, error) : jsc_value_new_null(ctx);
  JSCValue* r = jsc_value_function_call(fn, JSC_TYPE_VALUE, v, JSC_TYPE_VALUE, e, G_TYPE_NONE);
  if (r) g_object_unref(r);
  g_object_unref(v);
  g_object_unref(e);
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(Wire::replyType))) {
    const char* value = nullptr;
    const char* error = nullptr;
    g_variant_get(params, Wire::replyRead, &value, &error);
    settle(p->settle, value, error);
  } else {
    // No view took the message (a view without the bridge): refused.
    settle(p->settle, nullptr, Wire::refusal);
  }
  if (reply) g_object_unref(reply);
  g_object_unref(p->settle);
  delete p;
}

// native(bodyJSON, originText, settle)
void post(GPtrArray* args, gpointer data) {
  auto* frame = static_cast<FrameData*>(data);
  if (args->len < 3) return;
  auto* body = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* origin = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* fn = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  if (!jsc_value_is_function(fn)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, frame->pageId);
  if (!page || !jsc_value_is_string(body) || !jsc_value_is_string(origin)) {
    settle(fn, nullptr, Wire::refusal);
    return;
  }
  char* bodyText = jsc_value_to_string(body);
  char* originText = jsc_value_to_string(origin);
  GVariant* params = g_variant_new(Wire::callType, bodyText, frame->mainFrame ? TRUE : FALSE, originText);
  g_free(bodyText);
  g_free(originText);
  WebKitUserMessage* msg = webkit_user_message_new(Wire::messageName, params);
  auto* p = new Pending{JSC_VALUE(g_object_ref(fn))};
  webkit_web_page_send_message_to_view(page, msg, nullptr, onReply, p);
}

// Captures everything it uses before any page script can replace it, then puts
// a frozen handler object where the page looks for it. After that the handler
// looks up no global and converts nothing: the origin goes to the native side
// exactly as the captured getter gave it, and anything but a string there is
// refused, so a page that replaces String, toString, valueOf or
// Symbol.toPrimitive cannot choose the origin the gate compares.
constexpr const char* kInstall = R"JS((function (native) {
  'use strict';
  var win = window, O = Object;
  var getOwn = O.getOwnPropertyDescriptor, protoOf = O.getPrototypeOf;
  var define = O.defineProperty, freeze = O.freeze;
  var ns = win.webkit;
  var handlers = ns && ns.messageHandlers;
  // A window object that outlives its first document (the initial about:blank)
  // keeps the handler it already has.
  if (handlers && getOwn(handlers, 'qvn')) return;
  var stringify = JSON.stringify, parse = JSON.parse, apply = Reflect.apply;
  var P = Promise, E = Error;
  var getOrigin = null;
  for (var o = win; o && !getOrigin; o = protoOf(o)) {
    var d = getOwn(o, 'origin');
    if (d && typeof d.get === 'function') getOrigin = d.get;
  }
  function postMessage(body) {
    var text = 'null', origin = null;
    try { text = stringify(body); } catch (e) {}
    if (typeof text !== 'string') text = 'null';
    try { origin = apply(getOrigin, win, []); } catch (e) {}
    if (typeof origin !== 'string') origin = null;
    return new P(function (resolve, reject) {
      native(text, origin, function (value, error) {
        var v;
        if (typeof value === 'string') { try { v = parse(value); } catch (e) {} }
        if (typeof error === 'string') {
          var err = new E(error);
          if (v !== undefined) err.value = v;
          reject(err);
        } else {
          resolve(v);
        }
      });
    });
  }
  var handler = freeze({ postMessage: postMessage });
  if (!ns) { ns = {}; define(win, 'webkit', { value: ns }); }
  if (!handlers) { handlers = {}; define(ns, 'messageHandlers', { value: handlers }); }
  define(handlers, 'qvn', { value: handler, enumerable: false, configurable: false, writable: false });
}))JS";

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* data = new FrameData{webkit_web_page_get_id(page), webkit_frame_is_main_frame(frame) != FALSE};
  JSCValue* native = jsc_value_new_function_variadic(
      ctx, nullptr, G_CALLBACK(post), data, [](gpointer d) { delete static_cast<FrameData*>(d); }, G_TYPE_NONE);
  JSCValue* install = jsc_context_evaluate(ctx, kInstall, -1);
  if (install && jsc_value_is_function(install)) {
    JSCValue* r = jsc_value_function_call(install, JSC_TYPE_VALUE, native, G_TYPE_NONE);
    if (r) g_object_unref(r);
  }
  JSCException* ex = jsc_context_get_exception(ctx);
  if (ex) {
    g_printerr("[qvn] bridge setup failed in a frame: %s\n", jsc_exception_get_message(ex));
    jsc_context_clear_exception(ctx);
  }
  if (install) g_object_unref(install);
  g_object_unref(native);
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  gExtension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(onWindowObjectCleared), nullptr);
}
