// The web view of the site browser and its pop-ups: refuses everything
// dropped on it, so no file of the user's reaches a page nobody vetted.
#pragma once

#include <webkit2/webkit2.h>

G_BEGIN_DECLS

#define QVN_TYPE_NO_DROP_WEB_VIEW (qvn_no_drop_web_view_get_type())
G_DECLARE_FINAL_TYPE(QvnNoDropWebView, qvn_no_drop_web_view, QVN, NO_DROP_WEB_VIEW, WebKitWebView)

G_END_DECLS

namespace qvn::NoDropWebView {

// A view on `context` with `ucm` (the site browser's own, empty).
WebKitWebView* make(WebKitWebContext* context, WebKitUserContentManager* ucm);
// A pop-up view for a page's new-window request: shares the opener's process
// and configuration, as WebKit requires.
WebKitWebView* makeRelated(WebKitWebView* opener);
bool is(GtkWidget* widget);

}  // namespace qvn::NoDropWebView
