/*
 * Fills in a panel for one local folder and turns the chooser's list of paths into a single
 * optional path.
 */
#include "desktop/agent/folder-picker.h"

#include <utility>
#include <vector>

#include "desktop/shell/file-chooser.h"

namespace qvn::FolderPicker {

void choose(GtkWindow* parent, std::function<void(std::optional<std::string>)> done) {
  FileChooser::Panel panel;
  panel.title = "問題集の材料にするフォルダを選んでください。中のファイルを読むだけで、書き換えません。";
  // A hidden parent is dropped, so the panel then opens without one.
  panel.parent = parent && gtk_widget_get_visible(GTK_WIDGET(parent)) ? parent : nullptr;
  panel.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  panel.accept = "このフォルダを使う";
  panel.localOnly = true;
  panel.modal = true;
  FileChooser::show(panel, [done = std::move(done)](std::vector<std::string> paths) {
    // Only the first path is used; an empty list becomes nothing.
    done(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
  });
}

}  // namespace qvn::FolderPicker
