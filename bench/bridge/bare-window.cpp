// Reference for the bridge benchmark: the smallest WebKitGTK window that
// loads a page and answers its "qvn" page_ok message, with WebKit's own
// script message handler and none of our layers.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean onMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer) {
  // Every message is answered with no value, as page_ok is, from one context
  // made once: a context per reply costs more than the round trip itself.
  static JSCContext* ctx = jsc_context_new();
  JSCValue* none = jsc_value_new_undefined(ctx);
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::qvn", G_CALLBACK(onMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "qvn", nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
