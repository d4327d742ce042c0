// The desktop's file panel: every chooser of the program is made, filtered
// and answered here, so they all behave alike.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace qvn::FileChooser {

struct Panel {
  const char* title = nullptr;  // the chooser has no message line: its title carries one
  GtkWindow* parent = nullptr;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "選ぶ";
  bool multiple = false;
  bool localOnly = false;
  bool modal = false;
  bool jsonOnly = false;
  bool confirmOverwrite = false;
  std::string folder;  // where it starts; empty: the chooser's own choice
  std::string name;    // the suggested name of a file to save
};

// Shows the panel; `done` gets the chosen paths, none when it was closed
// without a choice.
void show(const Panel& panel, std::function<void(std::vector<std::string>)> done);

// The same, waiting for the answer: for requests that must be answered in
// their own handler.
std::vector<std::string> run(const Panel& panel);

}  // namespace qvn::FileChooser
