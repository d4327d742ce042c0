// What the web-process extension and the bridge say to each other: one user
// message per page call and one reply to it.
#pragma once

#include <cstddef>

namespace qvn::Wire {

inline constexpr const char* messageName = "qvn";
// Page to view, no reply: a frame is about to ask for the file panel (a click
// in it, or a picker opened by script); its security origin, "(s)".
inline constexpr const char* fileAskName = "qvn-file-ask";
// Page to view: the body as JSON text, whether the frame is the main frame,
// the frame's security origin, and the string arguments that travel beside
// the body: (name, offset, length) of each in the message's one sealed file,
// in the order the page gave them. The body's arguments leave them out.
inline constexpr const char* callType = "(sbsa(stt))";
// View to page: the value as JSON text and the error text, each optional;
// when the flag is set, the value is instead a text of its own, the whole of
// the reply's one sealed file; when a member is named, the value is the JSON
// object with that member's text instead the whole of the sealed file (its
// place in the JSON holds an empty text, so the object keeps its key order).
inline constexpr const char* replyType = "(msmsbms)";
// The one text of every refusal, so the page cannot tell which check failed.
inline constexpr const char* refusal = "この画面では殻の機能を使えません";
// The error of a call whose reply was lost on the way.
inline constexpr const char* lost = "応答できませんでした";
// String arguments this long (in UTF-16 code units) or longer travel beside
// the body, cut into pieces of at most `besidePiece` units for the copy.
inline constexpr std::size_t besideFrom = 65536;
inline constexpr std::size_t besidePiece = 1048576;

}  // namespace qvn::Wire
