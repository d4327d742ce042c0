#include "desktop/app/app-delegate.h"

#include "base/config.h"
#include "base/main-hop.h"
#include "base/text.h"
#include "desktop/app/command-line.h"
#include "core/shell/capture.h"
#include "desktop/app/main-menu.h"
#include "desktop/shell/capture-sender.h"
#include "desktop/app/quit-signals.h"
#include "desktop/app/shell-services.h"
#include "desktop/dialogs/alert-record.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/shell.h"
#include "desktop/signin/callback-open.h"
#include "desktop/signin/web-auth.h"
#include "desktop/app/update-check.h"
#ifdef QVN_WITH_AUTOTEST
#include "autotest/auto-seams.h"
#include "autotest/auto-test.h"
#endif

namespace qvn {

AppDelegate::AppDelegate(GtkApplication* app) : app_(app), shell_(std::make_unique<Shell>(app)) {}

ShellServices& AppDelegate::services() { return shell_->services(); }

int AppDelegate::run(int argc, char** argv) {
  // Hotkey grabs and window placement need X11 (XWayland on Wayland sessions).
  gdk_set_allowed_backends("x11,*");
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // The scripted self-check runs beside any other copy.
  if (Config::autotest) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  GtkApplication* app = gtk_application_new(Config::bundleID().c_str(), flags);
  // Kept for the whole run: the application only refers to it.
  auto* delegate = new AppDelegate(app);
  CommandLine::install(G_APPLICATION(app));
  // Text from `--capture` of another launch (or a launcher action).
  GSimpleAction* capture = g_simple_action_new(CaptureSender::action, G_VARIANT_TYPE_BYTESTRING);
  g_signal_connect(capture, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* text, gpointer self) {
                     gsize n = 0;
                     const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(text, &n, 1));
                     const std::string_view got(bytes ? bytes : "", bytes ? n : 0);
                     // Any program on the bus may call this: bytes that are not UTF-8 are repaired.
                     auto& capture = static_cast<AppDelegate*>(self)->services().capture();
                     if (Text::validUtf8(got)) capture.receive(got);
                     else capture.receive(Text::repairUtf8(got));
                   }),
                   delegate);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(capture));
  g_object_unref(capture);
  g_signal_connect(app, "startup", G_CALLBACK(onStartup), delegate);
  CallbackOpen::install(G_APPLICATION(app),
                        [delegate](const std::string& uri) { delegate->services().webAuth().opened(uri); });
  g_signal_connect(app, "command-line", G_CALLBACK(onCommandLine), delegate);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), delegate);
  g_signal_connect(app, "shutdown", G_CALLBACK(onShutdown), delegate);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  delegate->shell_.reset();
  g_object_unref(app);
  return status;
}

void AppDelegate::onStartup(GApplication*, gpointer self) {
  auto* d = static_cast<AppDelegate*>(self);
  // Only the primary instance gets here: the menu is built before any window.
  MainMenu::install(d->app_, *d->shell_);
  QuitSignals::install(G_APPLICATION(d->app_));
}

int AppDelegate::onCommandLine(GApplication* app, GApplicationCommandLine* cmdline, gpointer self) {
  auto* d = static_cast<AppDelegate*>(self);
  if (d->launched_) {
    // A second launch brings this copy forward; that launch then exits 0.
    // One that carries a sign-in callback hands it to the sign-in instead.
    if (!CallbackOpen::forward(app, cmdline)) d->shell_->show();
    return 0;
  }
  d->launch(Config::autotest ? false : CommandLine::hidden(cmdline));
  CallbackOpen::forward(app, cmdline);
  return 0;
}

void AppDelegate::onActivate(GApplication*, gpointer self) {
  auto* d = static_cast<AppDelegate*>(self);
  if (!d->launched_) d->launch(false);
  else d->shell_->show();
}

void AppDelegate::launch(bool hidden) {
  launched_ = true;
  // Closing the window only hides it; the application keeps running.
  g_application_hold(G_APPLICATION(app_));
  if (Config::qaLog) AlertRecord::recordNotices();
#ifdef QVN_WITH_AUTOTEST
  AutoTest::prepare(*shell_);
#endif
  // The scripted self-check only orders the window front at start.
  shell_->start(hidden, !Config::autotest);
  // A launch with --capture that found no running copy keeps its text here.
  if (auto text = CaptureSender::takePending()) services().capture().receive(*text);
    // Runs beside the rest of the start-up and ends the process itself.
#ifdef QVN_WITH_AUTOTEST
  AutoTest::Parts parts;
  parts.data = [this]() -> DataService& { return services().data(); };
  parts.resident = [this]() -> Resident& { return services().resident(); };
  parts.signIn = [this]() -> SignIn& { return services().signIn(); };
  parts.site = [this]() -> SiteBrowser& { return services().site(); };
  parts.folders = [this]() -> FolderStore& { return services().folders(); };
  AutoTest::run(*shell_, std::move(parts));
#endif
  UpdateCheck::start([&shell = *shell_](const std::string& url) { shell.openOutside(url, false); });
}

void AppDelegate::onShutdown(GApplication*, gpointer self) {
  auto* d = static_cast<AppDelegate*>(self);
  d->services().webAuth().cancel();
  d->services().resident().stop();
  d->shell_->saveFrame();
  // Work still running (a keyring prompt, a relay) is cancelled and its reply
  // dropped: the services it would answer are about to go.
  quitWork(std::chrono::milliseconds(500));
}

}  // namespace qvn
