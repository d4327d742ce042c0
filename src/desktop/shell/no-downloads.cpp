/*
 * Keeps web views from saving files, in two ways: stock download items are taken out of context
 * menus, and a download that starts in a guarded context is cancelled. trimMenus() works for one
 * view, guard() for a whole context.
 */
#include "desktop/shell/no-downloads.h"

namespace qvn::NoDownloads {
namespace {

bool offersDownload(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

void trim(WebKitContextMenu* menu) {
  // Walks a copy, because removing an item changes the menu's own list.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (offersDownload(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) trim(sub);
  }
  g_list_free(items);
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  trim(menu);
  // FALSE lets WebKit go on to show the trimmed menu; TRUE would suppress it.
  return FALSE;
}

}  // namespace

void cancel(WebKitDownload* download) {
  // Connected before the cancel below, so a destination request that still comes is answered with
  // another cancel.
  g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) -> gboolean {
                     webkit_download_cancel(d);
                     return TRUE;
                   }),
                   nullptr);
  webkit_download_cancel(download);
}

void guard(WebKitWebContext* context) {
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) { cancel(d); }), nullptr);
}

void trimMenus(WebKitWebView* view) { g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr); }

}  // namespace qvn::NoDownloads
