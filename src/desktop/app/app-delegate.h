// Application lifecycle on GtkApplication: single instance, hidden start,
// reopen, quit clean-up.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace qvn {

class Shell;
class ShellServices;

class AppDelegate {
 public:
  // Runs the application; returns the process exit status.
  static int run(int argc, char** argv);

 private:
  explicit AppDelegate(GtkApplication* app);
  static void onStartup(GApplication*, gpointer self);
  static int onCommandLine(GApplication*, GApplicationCommandLine*, gpointer self);
  static void onActivate(GApplication*, gpointer self);
  static void onShutdown(GApplication*, gpointer self);
  void launch(bool hidden);
  ShellServices& services();

  GtkApplication* app_;
  std::unique_ptr<Shell> shell_;
  bool launched_ = false;
};

}  // namespace qvn
