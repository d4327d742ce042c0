// What the web-process extension and the bridge say to each other: one user
// message per page call and one reply to it.
#pragma once

namespace qvn::Wire {

inline constexpr const char* messageName = "qvn";
// Page to view: the body as JSON text, whether the frame is the main frame,
// and the frame's security origin.
inline constexpr const char* callType = "(sbs)";
inline constexpr const char* callRead = "(&sb&s)";
// View to page: the value as JSON text and the error text, each optional.
inline constexpr const char* replyType = "(msms)";
inline constexpr const char* replyRead = "(m&sm&s)";
// The one text of every refusal, so the page cannot tell which check failed.
inline constexpr const char* refusal = "この画面では殻の機能を使えません";

}  // namespace qvn::Wire
