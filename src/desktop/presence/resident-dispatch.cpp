// The effect of every identified menu item, from the tray, the main menu and
// the data menu alike.
#include "core/presence/menu-dispatch.h"
#include "desktop/backup/data-service.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/main-view.h"

namespace qvn {

// The resolved action carries the argument its effect needs: a path for navigate, hours for
// setReminder, a name for restore. An identifier that does not resolve is dropped silently.
void Resident::menuAction(const std::string& id) {
  auto action = MenuDispatch::resolve(id);
  if (!action) return;
  using E = MenuDispatch::Effect;
  // There is no default branch, so a compiler with -Wswitch can point out an effect added without
  // a case.
  switch (action->effect) {
    case E::navigate:
      hooks_.navigate(action->path);
      break;
    case E::show:
      hooks_.show(0);
      break;
    case E::hide:
      hooks_.hide();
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
      // Without a web view there is no history to walk, and the window is not brought forward
      // either.
      if (view_.view()) {
        view_.goBack();
        hooks_.show(0);
      }
      break;
    case E::forward:
      if (view_.view()) {
        view_.goForward();
        hooks_.show(0);
      }
      break;
    case E::openBrowser:
      hooks_.openCurrentInBrowser();
      break;
    case E::quit:
      // Ends the main loop without sending the windows a close request, so no close handler can
      // turn quitting into hiding.
      g_application_quit(G_APPLICATION(app_));
      break;
    case E::dataBackup:
      data_.backupNow();
      break;
    case E::dataExport:
      data_.exportBackup();
      break;
    case E::dataImport:
      data_.importBackup();
      break;
    case E::dataReveal:
      data_.revealBackups();
      break;
    case E::authTrace:
      data_.revealAuthTrace();
      break;
    case E::restore:
      data_.askRestore(action->name);
      break;
  }
}

}  // namespace qvn
