/*
 * Turns termination signals into main-loop callbacks that activate the "quit" action, which
 * MainMenu::install must have added first.
 */
#include "desktop/app/quit-signals.h"

#include <glib-unix.h>

#include <csignal>
#include <initializer_list>

namespace qvn::QuitSignals {
namespace {

gboolean onSignal(gpointer app) {
  g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
  // Keeps the source installed, so a later signal is handled too.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void install(GApplication* app) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, onSignal, app);
}

}  // namespace qvn::QuitSignals
