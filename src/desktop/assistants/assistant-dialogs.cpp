/*
 * Builds two modal dialogs, one for consent and one for entering an API key, and reports each
 * result through a callback instead of blocking. The calls return once the dialog is shown; the
 * "response" handler later moves the callback out, destroys the dialog and then calls it. State
 * needed until then lives on the heap and belongs to the signal connection, whose destroy notifier
 * deletes it.
 */
#include <string>

#include "desktop/assistants/assistant-dialogs.h"
#include "desktop/dialogs/dialogs.h"

namespace qvn::AssistantDialogs {
namespace {

// Positive values stay clear of GTK's built-in responses, which are negative: closing the window
// gives GTK_RESPONSE_DELETE_EVENT (-4), which matches none of these.
enum Response { use = 1, dontUse = 2, save = 3, cancel = 4, remove = 5 };

// A modal message dialog on the main window (on its own without one).
GtkWidget* messageDialog(GtkWindow* parent, GtkMessageType type, const std::string& message,
                         const std::string& detail) {
  // Text goes through "%s" so that a percent sign in it is shown as it stands. GTK adds no buttons
  // of its own; callers add theirs.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "クオルバニ問題集");
  return dialog;
}

// The entries are borrowed from the dialog's widget tree, so they must not be touched once it is
// destroyed. model stays null unless the prompt asks for a model name.
struct KeyDialog {
  GtkEntry* key = nullptr;
  GtkEntry* model = nullptr;
  std::function<void(OwnKeys::Choice)> done;
};

// Returns a new entry that the caller has to pack into a container, which then owns it. Enter
// triggers the dialog's default button; a hidden field masks its text and tells input methods that
// it holds a password.
GtkEntry* field(const char* placeholder, bool hidden) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), placeholder);
  gtk_widget_set_size_request(entry, 320, 24);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  if (hidden) {
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
  }
  return GTK_ENTRY(entry);
}

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<KeyDialog*>(data);
  OwnKeys::Choice choice;
  // Whatever is neither save nor remove counts as cancel, so closing the window (-4) stores and
  // deletes nothing.
  choice.button = response == save     ? OwnKeys::Button::save
                  : response == remove ? OwnKeys::Button::remove
                                       : OwnKeys::Button::cancel;
  // Only a save carries text. It is read before the entry is cleared and the dialog destroyed,
  // since the returned pointers belong to the entries.
  if (choice.button == OwnKeys::Button::save) {
    choice.key = gtk_entry_get_text(state->key);
    if (state->model != nullptr) choice.model = gtk_entry_get_text(state->model);
  }
  // The key leaves the widget at once; the dialog keeps no copy.
  gtk_entry_set_text(state->key, "");
  // Moved to a local so that the call below does not depend on state, which is deleted with the
  // signal connection.
  auto answer = std::move(state->done);
  state->done = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Runs last, with the dialog already gone, so the callback is free to open another one.
  if (answer) answer(std::move(choice));
}

}  // namespace

// Only the "use" button answers true; the other button and closing the window both answer false.
void askConsent(GtkWindow* parent, std::function<void(bool)> done) {
  GtkWidget* dialog = messageDialog(parent, GTK_MESSAGE_QUESTION, "このコンピュータの Claude Code を使いますか？",
                                    "クオルバニくんの答えを、このコンピュータに入っている Claude Code で作ります。\n"
                                    "あなたの Claude のプランの使用量を使います。\n"
                                    "このアプリは、Claude のログイン情報を読みません。\n"
                                    "あとで、設定からやめられます。");
  Dialogs::addButtons(GTK_DIALOG(dialog), {{"使う", use}, {"使わない", dontUse}});

  // The std::function is boxed because the signal passes just one pointer. The destroy notifier
  // below frees the box, even if the dialog goes away with its parent and no response is sent.
  auto* boxed = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* reply = static_cast<std::function<void(bool)>*>(data);
        auto answer = std::move(*reply);
        *reply = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        if (answer) answer(response == use);
      }),
      boxed, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      G_CONNECT_DEFAULT);
  gtk_widget_show_all(dialog);
}

void askKey(GtkWindow* parent, const OwnKeys::Prompt& prompt, std::function<void(OwnKeys::Choice)> done) {
  const std::string& name = prompt.name;
  GtkWidget* dialog =
      messageDialog(parent, GTK_MESSAGE_OTHER, name + " の API の鍵",
                    "鍵は、このコンピュータのキーリングにだけ置きます。\n使った分は、" + name +
                        " からあなたに請求されます。\n先に、" + name + " の画面で上限を付けておくと安心です。");

  auto* state = new KeyDialog;
  state->done = std::move(done);
  // A stored key is not shown; only the placeholder changes to say that one is registered.
  state->key = field(prompt.saved ? "登録済み（替える時だけ入れる）" : "鍵を貼る", true);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(state->key), FALSE, FALSE, 0);
  if (prompt.openai) {
    state->model = field("モデルの名前（OpenAI の画面で確かめる）", false);
    // Starts from the model name in the prompt, so saving without an edit hands the same name
    // back.
    gtk_entry_set_text(state->model, prompt.model.c_str());
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(state->model), FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), box, FALSE, FALSE, 0);

  std::vector<std::pair<std::string, int>> buttons = {{"保存", save}, {"やめる", cancel}};
  // Removal is offered only when there is a stored key to remove.
  if (prompt.saved) buttons.emplace_back("鍵を消す", remove);
  Dialogs::addButtons(GTK_DIALOG(dialog), buttons);

  // From here the connection owns state and deletes it when the handler is released, so onResponse
  // does not delete it.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(onResponse), state,
      +[](gpointer data, GClosure*) { delete static_cast<KeyDialog*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show_all(dialog);
  // Done after the widgets are shown, so that typing or pasting goes straight into the key field.
  gtk_widget_grab_focus(GTK_WIDGET(state->key));
}

}  // namespace qvn::AssistantDialogs
