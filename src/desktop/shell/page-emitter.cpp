/*
 * Turns a named event and its JSON payload into a script and runs it in the main view, without
 * waiting for a result.
 */
#include "desktop/shell/page-emitter.h"

#include <nlohmann/json.hpp>

#include "core/shell/page-events.h"
#include "desktop/shell/main-view.h"

namespace qvn {

void PageEmitter::emit(const std::string& name, const nlohmann::json& payload) const {
  if (!view_.view() || !view_.siteOrigin()) return;
  std::string json;
  try {
    // dump throws, for one, on a string that is not valid UTF-8.
    json = payload.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a value JSON cannot hold: the event is dropped
  }
  std::string script = PageEvents::emitScript(nonce_, name, json);
  webkit_web_view_evaluate_javascript(view_.view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace qvn
