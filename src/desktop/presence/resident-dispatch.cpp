// The effect of every identified menu item, from the tray, the main menu and
// the data menu alike.
#include "core/presence/menu-dispatch.h"
#include "desktop/backup/data-service.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/shell.h"

namespace qvn {

void Resident::menuAction(const std::string& id) {
  auto action = MenuDispatch::resolve(id);
  if (!action) return;
  using E = MenuDispatch::Effect;
  switch (action->effect) {
    case E::navigate:
      shell_.navigate(action->path);
      break;
    case E::show:
      shell_.show();
      break;
    case E::hide:
      shell_.hide();
      break;
    case E::setReminder:
      setReminder(action->hours);
      break;
    case E::toggleAutostart:
      toggleAutostart();
      break;
    case E::testNotification:
      sendTestNotification([](Notices::TestResult) {});
      break;
    case E::toggleMini:
      toggleMini();
      break;
    case E::back:
      if (shell_.webView()) {
        shell_.goBack();
        shell_.show();
      }
      break;
    case E::forward:
      if (shell_.webView()) {
        shell_.goForward();
        shell_.show();
      }
      break;
    case E::openBrowser:
      shell_.openCurrentInBrowser();
      break;
    case E::quit:
      g_application_quit(G_APPLICATION(shell_.app()));
      break;
    case E::dataBackup:
      shell_.data().backupNow();
      break;
    case E::dataExport:
      shell_.data().exportBackup();
      break;
    case E::dataImport:
      shell_.data().importBackup();
      break;
    case E::dataReveal:
      shell_.data().revealBackups();
      break;
    case E::authTrace:
      shell_.data().revealAuthTrace();
      break;
    case E::restore:
      shell_.data().askRestore(action->name);
      break;
  }
}

}  // namespace qvn
