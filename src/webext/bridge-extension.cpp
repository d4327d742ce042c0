// Web-process side of the page bridge. In every frame of the page's script
// world it defines window.webkit.messageHandlers.qvn.postMessage, which sends
// the body to the frame's web view together with whether the frame is the main
// frame and the frame's security origin, and settles the page's promise with
// the reply. The view decides; this side only carries. Long string arguments
// travel beside the body in a sealed memory file, so a large backup is neither
// stringified a second time here nor parsed on the other side.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bridge/sealed-text.h"
#include "core/bridge/wire-message.h"
#include "core/bridge/wire.h"
#include "webext/file-ask.h"
#include "webext/frame-script.h"
#include "webext/main-frame-guard.h"

namespace {

namespace Wire = qvn::Wire;
namespace Sealed = qvn::SealedText;

WebKitWebExtension* gExtension = nullptr;

struct FrameData {
  guint64 pageId;
  bool mainFrame;
  // The side file of the call being made, filled piece by piece.
  std::unique_ptr<Sealed::Writer> beside;
  // The frame's script context while calls come. With no reference of ours
  // it goes with each call's last value and is made anew for the next call;
  // held, it also keeps the frame's window object, so it is let go after a
  // second without calls.
  JSCContext* held = nullptr;
  bool called = false;
  guint letGo = 0;

  FrameData(guint64 page, bool main) : pageId(page), mainFrame(main) {}
  FrameData(const FrameData&) = delete;
  FrameData& operator=(const FrameData&) = delete;
  ~FrameData() {
    if (letGo) g_source_remove(letGo);
    if (held) g_object_unref(held);
  }
};

gboolean onQuiet(gpointer data) {
  auto* frame = static_cast<FrameData*>(data);
  if (std::exchange(frame->called, false)) return G_SOURCE_CONTINUE;
  frame->letGo = 0;
  g_clear_object(&frame->held);
  return G_SOURCE_REMOVE;
}

void hold(FrameData* frame, JSCContext* ctx) {
  frame->called = true;
  if (frame->held == ctx) return;
  if (frame->held) g_object_unref(frame->held);
  frame->held = JSC_CONTEXT(g_object_ref(ctx));
  if (!frame->letGo) frame->letGo = g_timeout_add_seconds(1, onQuiet, frame);
}

struct Pending {
  JSCValue* settle;  // function(value, errorText, valueIsText, member, memberText)
};

// `member` and `text` go together: the value's member whose text came beside.
void settleWith(JSCValue* fn, JSCValue* v, const char* error, bool isText, const char* member = nullptr,
                JSCValue* text = nullptr) {
  JSCContext* ctx = jsc_value_get_context(fn);
  JSCValue* e = error ? jsc_value_new_string(ctx, error) : jsc_value_new_null(ctx);
  JSCValue* r = nullptr;
  // Most replies have no member: no more values are made for them than they use.
  if (member && text) {
    JSCValue* m = jsc_value_new_string(ctx, member);
    r = jsc_value_function_call(fn, JSC_TYPE_VALUE, v, JSC_TYPE_VALUE, e, G_TYPE_BOOLEAN, isText ? TRUE : FALSE,
                                JSC_TYPE_VALUE, m, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    g_object_unref(m);
  } else {
    r = jsc_value_function_call(fn, JSC_TYPE_VALUE, v, JSC_TYPE_VALUE, e, G_TYPE_BOOLEAN, isText ? TRUE : FALSE,
                                G_TYPE_NONE);
  }
  if (r) g_object_unref(r);
  g_object_unref(e);
}

// The texts go as strings, or null for none, without a wrapper for each.
void settle(JSCValue* fn, const char* value, const char* error) {
  JSCValue* r =
      jsc_value_function_call(fn, G_TYPE_STRING, value, G_TYPE_STRING, error, G_TYPE_BOOLEAN, FALSE, G_TYPE_NONE);
  if (r) g_object_unref(r);
}

// A page string of UTF-8 bytes (the one UTF-8 check here).
JSCValue* stringOf(JSCContext* ctx, std::string_view bytes) {
  GBytes* b = g_bytes_new_static(bytes.data(), bytes.size());
  JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
  g_bytes_unref(b);
  return v;
}

// A long text beside a reply, made into page strings piece by piece on
// demand: piece i holds about `sidePiece` bytes, never cutting a character.
// The mapping stays (its pages dropped after each piece; the file brings them
// back when asked again) until the page lets go of the reading function.
constexpr std::size_t sidePiece = 4u << 20;
struct PieceReader {
  std::shared_ptr<const Sealed::View> view;
  std::vector<std::size_t> cuts;  // piece i is [cuts[i], cuts[i + 1])
};

void dropPages(const std::string_view text, std::size_t from, std::size_t to) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t start = (base + from) / page * page;
  const std::uintptr_t end = base + to;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// piece(i): the i-th piece, or null past the end; piece(-1) lets go of the
// mapping at once.
JSCValue* readPiece(double i, gpointer data) {
  auto* reader = static_cast<PieceReader*>(data);
  JSCContext* ctx = jsc_context_get_current();
  if (!(i >= 0)) reader->view.reset();
  if (!reader->view || !(i >= 0) || i + 1 >= static_cast<double>(reader->cuts.size())) return jsc_value_new_null(ctx);
  const auto k = static_cast<std::size_t>(i);
  const std::string_view text = reader->view->text();
  JSCValue* v = stringOf(ctx, text.substr(reader->cuts[k], reader->cuts[k + 1] - reader->cuts[k]));
  dropPages(text, reader->cuts[k], reader->cuts[k + 1]);
  return v;
}

// The reply's sealed file made into page text straight from the mapped file:
// one string, or for a long text a function that gives its pieces (see
// PieceReader), which the page's side joins or reads piece by piece. So the
// text is never held twice over while it is converted. nullptr when the file
// is not sealed.
JSCValue* sideText(JSCContext* ctx, WebKitUserMessage* reply) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  // A second file, when there is one, only tells the application when the
  // reply is let go: it closes with the reply.
  auto view = Sealed::View::open(fds && g_unix_fd_list_get_length(fds) >= 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1);
  if (!view) return nullptr;
  const std::string_view text = view->text();
  if (text.size() <= sidePiece) return stringOf(ctx, text);
  auto* reader = new PieceReader{view, {0}};
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + sidePiece);
    while (end < text.size() && end > at && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    reader->cuts.push_back(end);
    at = end;
  }
  // Mapped in whole: only the piece being made is kept resident.
  dropPages(text, 0, text.size());
  return jsc_value_new_function(
      ctx, nullptr, G_CALLBACK(readPiece), reader, [](gpointer d) { delete static_cast<PieceReader*>(d); },
      JSC_TYPE_VALUE, 1, G_TYPE_DOUBLE);
}

// A value that came as a text of its own, or (with `member`) as JSON whose
// member's text came beside.
void settleText(JSCValue* fn, WebKitUserMessage* reply, const Wire::Reply& read) {
  JSCContext* ctx = jsc_value_get_context(fn);
  JSCValue* text = sideText(ctx, reply);
  if (!text || (read.member && !read.value)) {
    if (text) g_object_unref(text);
    settle(fn, nullptr, Wire::lost);
    return;
  }
  if (read.member) {
    JSCValue* v = jsc_value_new_string(ctx, read.value);
    settleWith(fn, v, read.error, false, read.member, text);
    g_object_unref(v);
  } else {
    settleWith(fn, text, read.error, true);
  }
  g_object_unref(text);
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  auto read = Wire::readReply(reply ? webkit_user_message_get_parameters(reply) : nullptr);
  if (read) {
    if (read->valueIsText || read->member) settleText(p->settle, reply, *read);
    else settle(p->settle, read->value, read->error);
  } else {
    // No view took the message (a view without the bridge): refused.
    settle(p->settle, nullptr, Wire::refusal);
  }
  if (reply) g_object_unref(reply);
  g_object_unref(p->settle);
  delete p;
}

// A page string as UTF-8, never null.
char* textOf(JSCValue* v) {
  char* text = jsc_value_to_string(v);
  return text ? text : g_strdup("");
}

// append(bytes, count): adds the first `count` bytes of a Uint8Array to the
// frame's side file. The file's size after them, or -1 when that failed and
// the file is gone.
gdouble appendBeside(GPtrArray* args, gpointer data) {
  auto* frame = static_cast<FrameData*>(data);
  auto* bytes = args->len == 2 ? static_cast<JSCValue*>(g_ptr_array_index(args, 0)) : nullptr;
  auto* count = args->len == 2 ? static_cast<JSCValue*>(g_ptr_array_index(args, 1)) : nullptr;
  gsize length = 0;
  const char* start = nullptr;
  if (bytes && jsc_value_is_typed_array(bytes) && jsc_value_typed_array_get_type(bytes) == JSC_TYPED_ARRAY_UINT8 &&
      jsc_value_is_number(count))
    start = static_cast<const char*>(jsc_value_typed_array_get_data(bytes, &length));
  const double want = count ? jsc_value_to_double(count) : -1;
  if (!start || !(want >= 0 && want <= static_cast<double>(length))) {
    frame->beside.reset();
    return -1;
  }
  if (!frame->beside) frame->beside = std::make_unique<Sealed::Writer>();
  if (!frame->beside->append({start, static_cast<std::size_t>(want)})) {
    frame->beside.reset();
    return -1;
  }
  return static_cast<gdouble>(frame->beside->size());
}

// The (name, offset, length) triples after the first three arguments, over
// the frame's side file, which is sealed and handed over.
bool besideParts(GPtrArray* args, FrameData* frame, GVariantBuilder* parts, int* fd) {
  std::unique_ptr<Sealed::Writer> file = std::move(frame->beside);
  if (!file || (args->len - 3) % 3 != 0) return false;
  for (guint i = 3; i < args->len; i += 3) {
    auto* name = static_cast<JSCValue*>(g_ptr_array_index(args, i));
    auto* offset = static_cast<JSCValue*>(g_ptr_array_index(args, i + 1));
    auto* length = static_cast<JSCValue*>(g_ptr_array_index(args, i + 2));
    if (!jsc_value_is_string(name) || !jsc_value_is_number(offset) || !jsc_value_is_number(length)) return false;
    const double at = jsc_value_to_double(offset), n = jsc_value_to_double(length);
    if (!(at >= 0 && n >= 0 && at + n <= static_cast<double>(file->size()))) return false;
    char* nameText = textOf(name);
    g_variant_builder_add(parts, "(stt)", nameText, static_cast<guint64>(at), static_cast<guint64>(n));
    g_free(nameText);
  }
  *fd = file->seal();
  return *fd >= 0;
}

// native(bodyJSON, originText, settle[, name, offset, length]...), the
// triples naming the texts appended to the side file. False when nothing was
// sent: the script then sends the whole body as JSON.
gboolean post(GPtrArray* args, gpointer data) {
  auto* frame = static_cast<FrameData*>(data);
  if (args->len <= 3) frame->beside.reset();  // what a failed attempt left
  if (args->len < 3) return FALSE;
  auto* body = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* origin = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* fn = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  if (!jsc_value_is_function(fn)) return FALSE;
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, frame->pageId);
  if (!page || !jsc_value_is_string(body) || !jsc_value_is_string(origin)) {
    settle(fn, nullptr, Wire::refusal);
    return TRUE;
  }
  GVariant* beside = nullptr;
  int fd = -1;
  if (args->len > 3) {
    GVariantBuilder parts;
    g_variant_builder_init(&parts, G_VARIANT_TYPE("a(stt)"));
    if (!besideParts(args, frame, &parts, &fd)) {
      g_variant_builder_clear(&parts);
      return FALSE;
    }
    beside = g_variant_builder_end(&parts);
  }
  GVariant* params = Wire::newCall(textOf(body), frame->mainFrame, textOf(origin), beside);
  WebKitUserMessage* msg = nullptr;
  if (fd >= 0) {
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    msg = webkit_user_message_new_with_fd_list(Wire::messageName, params, fds);
    g_object_unref(fds);
  } else {
    msg = webkit_user_message_new(Wire::messageName, params);
  }
  hold(frame, jsc_value_get_context(fn));
  auto* p = new Pending{JSC_VALUE(g_object_ref(fn))};
  webkit_web_page_send_message_to_view(page, msg, nullptr, onReply, p);
  return TRUE;
}

// Captures everything it uses before any page script can replace it, then puts
// a frozen handler object where the page looks for it. After that the handler
// looks up no global and converts nothing: the origin goes to the native side
// exactly as the captured getter gave it, and anything but a string there is
// refused, so a page that replaces String, toString, valueOf or
// Symbol.toPrimitive cannot choose the origin the gate compares.
constexpr const char* kInstall = R"JS((function (native, append, besideFrom, besidePiece) {
  'use strict';
  var win = window, O = Object;
  var getOwn = O.getOwnPropertyDescriptor, protoOf = O.getPrototypeOf;
  var define = O.defineProperty, freeze = O.freeze, keys = O.keys, plainProto = O.prototype;
  var ns = win.webkit;
  var handlers = ns && ns.messageHandlers;
  // A window object that outlives its first document (the initial about:blank)
  // keeps the handler it already has.
  if (handlers && getOwn(handlers, 'qvn')) return;
  var stringify = JSON.stringify, parse = JSON.parse, apply = Reflect.apply;
  var isArray = Array.isArray, join = Array.prototype.join;
  var S = String.prototype, slice = S.slice, unitAt = S.charCodeAt, wellFormed = S.isWellFormed;
  var Encoder = win.TextEncoder, encodeInto = Encoder && Encoder.prototype.encodeInto, Bytes = win.Uint8Array;
  var P = Promise, E = Error;
  var getOrigin = null;
  for (var o = win; o && !getOrigin; o = protoOf(o)) {
    var d = getOwn(o, 'origin');
    if (d && typeof d.get === 'function') getOrigin = d.get;
  }
  // Own data properties only: a setter on a prototype never sees the call.
  function put(target, key, value) {
    define(target, key, { value: value, writable: true, enumerable: true, configurable: true });
  }
  // A text that came beside the reply: one string, or the function that
  // gives its pieces (let go of once they are read).
  function textOf(side) {
    if (typeof side === 'string') return side;
    if (typeof side !== 'function') return undefined;
    var parts = [];
    for (var i = 0, part; typeof (part = side(i)) === 'string'; i++) put(parts, i, part);
    side(-1);
    side = parts;
    var text;
    try { text = apply(join, side, ['']); } catch (e) {}
    return typeof text === 'string' ? text : undefined;
  }
  // The same for a caller that reads a long text piece by piece instead of
  // holding it joined: a list of the one string, or the function itself.
  function piecesOf(side) {
    if (typeof side === 'string') return [side];
    return typeof side === 'function' ? side : undefined;
  }
  function plain(v) { return v !== null && typeof v === 'object' && protoOf(v) === plainProto; }
  // The well-formed texts whose concatenation an argument is: the string
  // itself, or with `asPieces` the strings of a list; null for anything else.
  function textParts(v, asPieces) {
    if (typeof v === 'string') return apply(wellFormed, v, []) ? [v] : null;
    if (!asPieces || !isArray(v)) return null;
    var parts = [];
    for (var p = 0, count = v.length; p < count; p++) {
      var part = v[p];
      if (typeof part !== 'string' || !apply(wellFormed, part, [])) return null;
      put(parts, p, part);
    }
    return parts;
  }
  // With `asPieces`, a list of strings stands for their concatenation.
  function whole(v, asPieces) {
    if (!asPieces || !isArray(v)) return v;
    for (var p = 0; p < v.length; p++) if (typeof v[p] !== 'string') return v;
    return apply(join, v, ['']);
  }
  function lengthOf(parts) {
    var total = 0;
    for (var p = 0; p < parts.length; p++) total += parts[p].length;
    return total;
  }
  // Sends a plain { cmd, args } body whose long, well-formed string arguments
  // (with `asPieces` also lists of strings, sent as their concatenation) go to
  // the side file as UTF-8, piece by piece through one buffer, never cutting
  // a surrogate pair. False when it has none and nothing was sent.
  function sendBeside(body, origin, settle, asPieces) {
    if (typeof wellFormed !== 'function' || typeof encodeInto !== 'function' || !plain(body) || 'toJSON' in body)
      return false;
    var top = keys(body), hasArgs = false;
    for (var t = 0; t < top.length; t++) if (top[t] === 'args') hasArgs = true;
    var args = hasArgs ? body.args : null;
    if (!plain(args) || 'toJSON' in args) return false;
    var list = [], n = 3, rest = {}, names = keys(args), lifted = false;
    var encoder = null, buffer = null, size = 0;
    for (var i = 0; i < names.length; i++) {
      var k = names[i], v = args[k];
      var parts = typeof v === 'string' && v.length < besideFrom ? null : textParts(v, asPieces);
      if (!parts || lengthOf(parts) < besideFrom) { put(rest, k, whole(v, asPieces)); continue; }
      if (!encoder) { encoder = new Encoder(); buffer = new Bytes(besidePiece * 3); }
      var start = size;
      for (var p = 0; p < parts.length; p++) {
        var text = parts[p];
        for (var at = 0; at < text.length;) {
          var end = text.length - at > besidePiece ? at + besidePiece : text.length;
          if (end < text.length) {
            var u = apply(unitAt, text, [end - 1]);
            if (u >= 0xd800 && u <= 0xdbff) end--;
          }
          var piece = apply(slice, text, [at, end]);
          var done = apply(encodeInto, encoder, [piece, buffer]);
          if (done.read !== piece.length) return false;
          size = append(buffer, done.written);
          if (size < 0) return false;
          at = end;
        }
      }
      lifted = true;
      put(list, n++, k);
      put(list, n++, start);
      put(list, n++, size - start);
    }
    if (!lifted) return false;
    var envelope = {};
    for (var j = 0; j < top.length; j++) put(envelope, top[j], top[j] === 'args' ? rest : body[top[j]]);
    var json = stringify(envelope);
    if (typeof json !== 'string') return false;
    put(list, 0, json);
    put(list, 1, origin);
    put(list, 2, settle);
    return apply(native, null, list) === true;
  }
  // The body as JSON; with `asPieces` an argument that is a list of strings
  // is written as their concatenation, as it would have gone beside.
  function bodyText(body, asPieces) {
    var text = 'null';
    try {
      var sent = body;
      if (asPieces && plain(body) && plain(body.args)) {
        var args = {}, names = keys(body.args);
        sent = {};
        for (var i = 0; i < names.length; i++) put(args, names[i], whole(body.args[names[i]], true));
        var top = keys(body);
        for (var j = 0; j < top.length; j++) put(sent, top[j], top[j] === 'args' ? args : body[top[j]]);
      }
      text = stringify(sent);
    } catch (e) {}
    return typeof text === 'string' ? text : 'null';
  }

  // postMessage(body, 'pieces') sends an argument that is a list of strings
  // as their concatenation, and settles a text that came beside the reply
  // with a list of the one string or, for a long text, a function: f(i) gives
  // its i-th piece (null past the end), f(-1) lets go of it. A caller can so
  // hand over and take a long text without ever holding it joined.
  function postMessage(body, how) {
    var asPieces = how === 'pieces';
    var origin = null;
    try { origin = apply(getOrigin, win, []); } catch (e) {}
    if (typeof origin !== 'string') origin = null;
    return new P(function (resolve, reject) {
      function settle(value, error, valueIsText, member, memberText) {
        var v;
        if (valueIsText === true) v = asPieces ? piecesOf(value) : textOf(value);
        else if (typeof value === 'string') { try { v = parse(value); } catch (e) {} }
        // The member keeps its place: the JSON holds it as an empty text.
        if (typeof member === 'string' && plain(v)) {
          var text = textOf(memberText);
          if (typeof text === 'string') put(v, member, text);
        }
        if (typeof error === 'string') {
          var err = new E(error);
          if (v !== undefined) err.value = v;
          reject(err);
        } else {
          resolve(v);
        }
      }
      var sent = false;
      try { sent = sendBeside(body, origin, settle, asPieces); } catch (e) {}
      if (sent) return;
      native(bodyText(body, asPieces), origin, settle);
    });
  }
  var handler = freeze({ postMessage: postMessage });
  if (!ns) { ns = {}; define(win, 'webkit', { value: ns }); }
  if (!handlers) { handlers = {}; define(ns, 'messageHandlers', { value: handlers }); }
  define(handlers, 'qvn', { value: handler, enumerable: false, configurable: false, writable: false });
}))JS";

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* data = new FrameData(webkit_web_page_get_id(page), webkit_frame_is_main_frame(frame) != FALSE);
  JSCValue* native = jsc_value_new_function_variadic(
      ctx, nullptr, G_CALLBACK(post), data, [](gpointer d) { delete static_cast<FrameData*>(d); }, G_TYPE_BOOLEAN);
  // Lives in the same closure as `native`, which owns the frame's data.
  JSCValue* append =
      jsc_value_new_function_variadic(ctx, nullptr, G_CALLBACK(appendBeside), data, nullptr, G_TYPE_DOUBLE);
  JSCValue* from = jsc_value_new_number(ctx, static_cast<double>(Wire::besideFrom));
  JSCValue* piece = jsc_value_new_number(ctx, static_cast<double>(Wire::besidePiece));
  qvn::FrameScript::run(ctx, kInstall, {native, append, from, piece}, "bridge setup");
  g_object_unref(piece);
  g_object_unref(from);
  g_object_unref(append);
  g_object_unref(native);
  g_object_unref(ctx);
}

}  // namespace

// The view passes the web app's origin for the main-frame guard.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  gExtension = extension;
  qvn::FileAsk::install(extension);
  qvn::MainFrameGuard::install(
      extension, data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING) ? g_variant_get_string(data, nullptr) : "");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
