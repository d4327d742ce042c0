/*
 * Defines a WebKitWebView subclass whose drag handlers replace WebKit's, and the functions that
 * create and recognise it. Construction removes the widget as a drop target, and the overridden
 * handlers turn down a drag that still arrives.
 */
#include "desktop/agent/no-drop-web-view.h"

// GObject needs the parent instance as the first member, so that a pointer to this struct is also
// a valid WebKitWebView pointer.
struct _QvnNoDropWebView {
  WebKitWebView parent_instance;
};

G_DEFINE_TYPE(QvnNoDropWebView, qvn_no_drop_web_view, WEBKIT_TYPE_WEB_VIEW)

namespace {

gboolean refuseMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time) {
  // Action 0 tells the drag source that no drop is possible here.
  gdk_drag_status(context, GdkDragAction(0), time);
  return TRUE;
}

gboolean refuseDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time) {
  // The first FALSE reports a failed drop, the second keeps the source from deleting its data, as
  // it would after a move.
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void ignoreData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData*, guint, guint time) {
  gtk_drag_finish(context, FALSE, FALSE, time);
}

void refuseLeave(GtkWidget*, GdkDragContext*, guint) {}

void constructed(GObject* object) {
  // The parent goes first, so that a drop target set up during its construction is removed by the
  // next call.
  G_OBJECT_CLASS(qvn_no_drop_web_view_parent_class)->constructed(object);
  gtk_drag_dest_unset(GTK_WIDGET(object));
}

}  // namespace

static void qvn_no_drop_web_view_class_init(QvnNoDropWebViewClass* klass) {
  G_OBJECT_CLASS(klass)->constructed = constructed;
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->drag_motion = refuseMotion;
  widget->drag_drop = refuseDrop;
  widget->drag_data_received = ignoreData;
  widget->drag_leave = refuseLeave;
}

static void qvn_no_drop_web_view_init(QvnNoDropWebView*) {}

namespace qvn::NoDropWebView {

WebKitWebView* make(WebKitWebContext* context, WebKitUserContentManager* ucm) {
  // The context can only be set at construction, hence g_object_new with properties rather than
  // setters afterwards.
  return WEBKIT_WEB_VIEW(
      g_object_new(QVN_TYPE_NO_DROP_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
}

WebKitWebView* makeRelated(WebKitWebView* opener) {
  // As webkit_web_view_new_with_related_view does: the opener's content
  // manager (no scripts, no handlers), settings and policies.
  return WEBKIT_WEB_VIEW(g_object_new(QVN_TYPE_NO_DROP_WEB_VIEW, "related-view", opener, "user-content-manager",
                                      webkit_web_view_get_user_content_manager(opener), "settings",
                                      webkit_web_view_get_settings(opener), "website-policies",
                                      webkit_web_view_get_website_policies(opener), nullptr));
}

// Null gives false, and so does a plain WebKitWebView.
bool is(GtkWidget* widget) { return widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, QVN_TYPE_NO_DROP_WEB_VIEW); }

}  // namespace qvn::NoDropWebView
