// Address rules of the main view, the microphone, the privacy panels, the
// update feed and the offline page. Each answers from the text alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/config.h"

namespace qvn::Rules {

// "qvn-shell://localhost/offline.html" with any query and no fragment.
bool isOfflinePage(std::string_view url);

// The main view may load this in place: the allowed origin or the offline page.
bool staysInside(std::string_view url, std::string_view allowed = Config::origin());

// The offline page for an unreachable address (letters, digits and "-._~" kept).
std::string offlineURL(std::string_view to);

// A main-frame request that may not leave the program: an http or https
// address off the allowed origin (any case of the scheme).
bool mainRequestRefused(std::string_view url, std::string_view allowed = Config::origin());

// What a refused main-frame request is turned into: our own scheme's
// "qvn-shell://localhost/refused.html?to=" and the address, encoded as in
// offlineURL. The scheme handler fails it, so nothing is sent and the view
// keeps its page; refusedTarget reads the address back from the failed load.
std::string refusedURL(std::string_view to);
std::optional<std::string> refusedTarget(std::string_view url);

// Only the main frame of the allowed origin, asking for the microphone alone.
bool micAllowed(std::string_view origin, bool mainFrame, bool microphoneOnly,
                std::string_view allowed = Config::origin());

// The desktop settings panel for a privacy word ("microphone", "speech"):
// "gnome-control-center:" followed by the panel name; nothing for any other word.
std::optional<std::string> privacyURL(std::string_view kind);

// https on the web app's own host without port, or (only outside release
// builds) http on 127.0.0.1 with a port; no user, query or fragment; ".xml".
bool updateFeedAllowed(std::string_view url, bool release);

// 44 bytes of standard base64 that decode to exactly 32 bytes.
bool updateKeyShape(std::string_view key);

// The host of the production origin, lower case.
std::string prodHost();

}  // namespace qvn::Rules
