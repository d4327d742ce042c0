#include "webext/file-ask.h"

#include <string>

#include "base/text.h"
#include "core/bridge/wire.h"
#include "core/rules/url.h"
#include "webext/frame-script.h"

namespace qvn::FileAsk {
namespace {

WebKitWebExtension* gExtension = nullptr;

struct FrameRef {
  guint64 pageId;
  GWeakRef frame;  // the frame goes when its document's frame does
};

// The frame's origin as the view compares it: scheme, "://", host and an
// explicit port, read from the frame's own address, never from its page.
// Frames without a host of their own (about:blank, srcdoc) have none.
std::string originOf(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  auto c = uri ? Rules::comps(Rules::rfcForm(uri)) : std::nullopt;
  if (!c || !c->scheme || !c->host || c->host->empty()) return {};
  std::string text = Text::asciiLower(*c->scheme) + "://" + *c->host;
  if (c->port) text += ":" + std::to_string(*c->port);
  return text;
}

void note(gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, ref->pageId);
  if (frame && page) {
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(Wire::fileAskName, g_variant_new("(s)", originOf(frame).c_str())), nullptr,
        nullptr, nullptr);
  }
  if (frame) g_object_unref(frame);
}

// Every way to the panel passes here first, before page scripts run: a click
// on a file field (the user's, a label's or a script's) is a click in its own
// frame, and a script's showPicker is wrapped. Nothing here blocks the page.
constexpr const char* kWatch = R"JS((function (note) {
  'use strict';
  var win = window, apply = Reflect.apply;
  win.addEventListener('click', function () { note(); }, true);
  var proto = win.HTMLInputElement && win.HTMLInputElement.prototype;
  var show = proto && proto.showPicker;
  if (typeof show !== 'function') return;
  Object.defineProperty(proto, 'showPicker', {
    value: function showPicker() { note(); return apply(show, this, arguments); },
    writable: true, configurable: true
  });
}))JS";

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* ref = new FrameRef{webkit_web_page_get_id(page), {}};
  g_weak_ref_init(&ref->frame, frame);
  JSCValue* fn = jsc_value_new_function(
      ctx, nullptr, G_CALLBACK(note), ref,
      [](gpointer d) {
        auto* r = static_cast<FrameRef*>(d);
        g_weak_ref_clear(&r->frame);
        delete r;
      },
      G_TYPE_NONE, 0);
  FrameScript::run(ctx, kWatch, {fn}, "file panel watch");
  g_object_unref(fn);
  g_object_unref(ctx);
}

}  // namespace

void install(WebKitWebExtension* extension) {
  gExtension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}

}  // namespace qvn::FileAsk
