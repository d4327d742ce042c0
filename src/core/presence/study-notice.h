// Notification requests and the pure rules of the page's weekly study
// reminders.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/linux/notice-request.h"

namespace qvn {

namespace StudyNotice {

inline const std::string reminderPrefix = "qvn.study.remind.";
inline const std::string breakID = "qvn.break.return";
inline const std::string kindKey = "qvnKind";
inline const std::string studyKind = "study-remind";
inline const std::string title = "クオルバニ問題集";
// The desktop settings program's notification panel.
inline const std::string settingsURL = "gnome-control-center:notifications";
inline constexpr std::size_t maxItems = 21;
inline constexpr std::size_t maxBodyChars = 200;

// Kinds the page handles itself when the notice is clicked.
bool pageHandles(std::string_view kind);

// A JSON number that is not a Boolean, finite, whole and within [lo, hi].
std::optional<int> integer(const nlohmann::json* value, int lo, int hi);
// Text not blank after trimming, at most 200 characters untrimmed; kept untrimmed.
std::optional<std::string> body(const nlohmann::json* value);

// The page's "items" (missing = nullptr): at most 21 well-formed items with
// distinct slot and weekday, or nothing for the whole call.
std::optional<std::vector<NoticeRequest>> reminderRequests(const nlohmann::json* items);

// The identifiers of the study reminders among `requests`, in order.
std::vector<std::string> reminderIDs(const std::vector<NoticeRequest>& requests);
bool isReminderID(std::string_view identifier);

// An immediate notice with a fresh identifier.
NoticeRequest immediate(std::string text);

// What a click on a notice does beyond showing the window.
enum class Tap { showOnly, pageHook, goHome };
// kind: the notice's "qvnKind" (nothing when absent); onSite: the main view
// shows the web app's origin; path: the main view's current path.
Tap tapAction(const std::optional<std::string>& kind, bool onSite, const std::optional<std::string>& path);
// The page hook's script for a kind the page handles.
std::string tapScript(std::string_view kind);

}  // namespace StudyNotice
}  // namespace qvn
