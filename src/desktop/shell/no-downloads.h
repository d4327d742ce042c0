// Downloads are refused: the main view's context (its previews included)
// starts none, and its context menus offer none.
#pragma once

#include <webkit2/webkit2.h>

namespace qvn::NoDownloads {

// Cancels a download before any destination is chosen, so no file is made.
void cancel(WebKitDownload* download);

// Cancels every download of the context.
void guard(WebKitWebContext* context);

// Takes the download items out of every context menu of the view.
void trimMenus(WebKitWebView* view);

}  // namespace qvn::NoDownloads
