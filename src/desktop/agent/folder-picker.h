// The desktop's folder chooser for granting a folder to the page's agent.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace qvn::FolderPicker {

// Lets the user choose one folder; `done` gets its path, or nothing when the
// chooser was closed without one. Modal on `parent` while it is visible.
void choose(GtkWindow* parent, std::function<void(std::optional<std::string>)> done);

}  // namespace qvn::FolderPicker
