/*
 * Puts a recorder in place of the shell's handoff to the desktop. Addresses and settings links go
 * into one process-wide list and report success, so the caller carries on as if the open had
 * worked, and outsideOpened reads that same list.
 */
#include "autotest/auto-seams.h"

#include <memory>

#include "desktop/shell/desktop-handoff.h"
#include "desktop/shell/shell.h"

namespace qvn::AutoTest {
namespace {

std::vector<std::string>& opened() {
  static std::vector<std::string> list;
  return list;
}

class RecordingHandoff : public DesktopHandoff {
 public:
  bool openURI(const std::string& uri) override {
    opened().push_back(uri);
    return true;
  }
  bool openSettings(const std::string& link) override {
    opened().push_back(link);
    return true;
  }
  void chooseFiles(GtkWindow*, WebKitFileChooserRequest* request) override {
    // The request is answered by cancelling it, so the page is not left waiting for a choice.
    webkit_file_chooser_request_cancel(request);
  }
};

}  // namespace

void prepare(Shell& shell) { shell.setHandoff(std::make_unique<RecordingHandoff>()); }

const std::vector<std::string>& outsideOpened() { return opened(); }

}  // namespace qvn::AutoTest
