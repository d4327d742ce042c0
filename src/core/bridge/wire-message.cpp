#include "core/bridge/wire-message.h"

#include "core/bridge/wire.h"

namespace qvn::Wire {
namespace {

const GVariantType* callT() {
  static const GVariantType* t = G_VARIANT_TYPE(callType);
  return t;
}
const GVariantType* replyT() {
  static const GVariantType* t = G_VARIANT_TYPE(replyType);
  return t;
}
const GVariantType* partT() {
  static const GVariantType* t = G_VARIANT_TYPE("(stt)");
  return t;
}

// The string of child `i`; its data lives as long as the parent.
std::string_view text(GVariant* parent, gsize i) {
  GVariant* child = g_variant_get_child_value(parent, i);
  gsize length = 0;
  const char* s = g_variant_get_string(child, &length);
  g_variant_unref(child);
  return {s, length};
}

bool flag(GVariant* parent, gsize i) {
  GVariant* child = g_variant_get_child_value(parent, i);
  bool on = g_variant_get_boolean(child) != FALSE;
  g_variant_unref(child);
  return on;
}

// A "ms" child: its string, or nullptr.
const char* maybeText(GVariant* parent, gsize i) {
  GVariant* child = g_variant_get_child_value(parent, i);
  GVariant* inner = g_variant_get_maybe(child);
  const char* s = inner ? g_variant_get_string(inner, nullptr) : nullptr;
  if (inner) g_variant_unref(inner);
  g_variant_unref(child);
  return s;
}

GVariant* maybeOf(const char* s) {
  return g_variant_new_maybe(G_VARIANT_TYPE_STRING, s ? g_variant_new_string(s) : nullptr);
}

// The "a(stt)" of a call with nothing beside, made once.
GVariant* noParts() {
  static GVariant* const none = g_variant_ref_sink(g_variant_new_array(partT(), nullptr, 0));
  return none;
}

GVariant* callOf(char* body, bool mainFrame, char* origin, GVariant* beside) {
  GVariant* fields[] = {g_variant_new_take_string(body), g_variant_new_boolean(mainFrame ? TRUE : FALSE),
                        g_variant_new_take_string(origin), beside ? beside : noParts()};
  return g_variant_new_tuple(fields, G_N_ELEMENTS(fields));
}

GVariant* replyOf(const char* value, const char* error, bool valueIsText, const char* member) {
  GVariant* fields[] = {maybeOf(value), maybeOf(error), g_variant_new_boolean(valueIsText ? TRUE : FALSE),
                        maybeOf(member)};
  return g_variant_new_tuple(fields, G_N_ELEMENTS(fields));
}

// GLib forgets what it worked out about a type (sizes, alignment, offsets of
// the members) with the type's last value, and works it out again for the
// next one: a value of each message type is kept for the life of the process,
// so one call after another finds its types ready in both processes.
void keepTypes() {
  static GVariant* const kept[] = {g_variant_ref_sink(callOf(g_strdup(""), false, g_strdup(""), nullptr)),
                                   g_variant_ref_sink(replyOf(nullptr, nullptr, false, nullptr))};
  static_cast<void>(kept);
}

}  // namespace

GVariant* newCall(char* body, bool mainFrame, char* origin, GVariant* beside) {
  keepTypes();
  return callOf(body, mainFrame, origin, beside);
}

std::optional<Call> readCall(GVariant* params) {
  keepTypes();
  if (!params || !g_variant_is_of_type(params, callT())) return std::nullopt;
  Call c;
  c.body = text(params, 0);
  c.mainFrame = flag(params, 1);
  c.origin = text(params, 2);
  GVariant* parts = g_variant_get_child_value(params, 3);
  const gsize n = g_variant_n_children(parts);
  for (gsize i = 0; i < n; ++i) {
    GVariant* part = g_variant_get_child_value(parts, i);
    Beside::Part p;
    p.name = std::string(text(part, 0));
    GVariant* at = g_variant_get_child_value(part, 1);
    GVariant* length = g_variant_get_child_value(part, 2);
    p.offset = g_variant_get_uint64(at);
    p.length = g_variant_get_uint64(length);
    g_variant_unref(at);
    g_variant_unref(length);
    g_variant_unref(part);
    c.beside.push_back(std::move(p));
  }
  g_variant_unref(parts);
  return c;
}

GVariant* newReply(const char* value, const char* error, bool valueIsText, const char* member) {
  keepTypes();
  return replyOf(value, error, valueIsText, member);
}

std::optional<Reply> readReply(GVariant* params) {
  keepTypes();
  if (!params || !g_variant_is_of_type(params, replyT())) return std::nullopt;
  return Reply{maybeText(params, 0), maybeText(params, 1), flag(params, 2), maybeText(params, 3)};
}

}  // namespace qvn::Wire
