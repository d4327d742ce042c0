/*
 * Holds one window around the given content and remembers its frame. Moves and resizes arrive as
 * configure events, which restart a half-second timer; when it fires, the frame is saved and a
 * changed size is told through onResized. Closing goes through onDelete to hide(), which saves at
 * once and then hides or minimises, by what setStatusArea() was last told. GTK clears window_ when
 * the window is destroyed, hence the null tests.
 */
#include "desktop/shell/main-window.h"

#include <algorithm>
#include <vector>

#include "base/config.h"
#include "base/files.h"
#include "core/shell/frame-restore.h"
#include "desktop/shell/app-icon.h"
#include "desktop/shell/page-keys.h"
#include "desktop/shell/work-areas.h"

namespace qvn {
namespace {

constexpr int kMinContentW = 400;
constexpr int kMinContentH = 560;

std::filesystem::path frameFile() { return Config::dataDir() / "window-state.json"; }

}  // namespace

MainWindow::MainWindow(GtkApplication* app, GtkWidget* content) {
  AppIcon::install();
  GtkWidget* win = gtk_application_window_new(app);
  window_ = GTK_WINDOW(win);
  // The application may destroy the window before the shell lets go of it.
  g_object_add_weak_pointer(G_OBJECT(win), reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(window_, "クオルバニ問題集");
  gtk_window_set_default_size(window_, 1440, 900);
  gtk_widget_set_size_request(content, kMinContentW, kMinContentH);
  // The window keeps the desktop theme's colours (its menu bar with them);
  // the page's cream backdrop is the main view's own background.
  gtk_container_add(GTK_CONTAINER(win), content);
  PageKeys::install(window_);
  g_signal_connect(win, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(win, "configure-event", G_CALLBACK(onConfigure), this);
  gtk_widget_show(content);
}

MainWindow::~MainWindow() {
  // The timer and the signal handlers hold a bare pointer to this object, so they must be gone
  // before it is. The window itself is not destroyed here.
  if (saveTimer_) g_source_remove(saveTimer_);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

void MainWindow::restoreFrame() {
  auto screens = WorkAreas::current();
  auto d = FrameRestore::decide(Files::readAll(frameFile()), screens.areas, screens.main);
  if (d.frame) {
    gtk_window_set_default_size(window_, int(d.frame->w), int(d.frame->h));
    gtk_window_move(window_, int(d.frame->x), int(d.frame->y));
  } else {
    // The default size is raised to the content's minimum: a width of 380 would become 400.
    gtk_window_set_default_size(window_, std::max(int(d.defaultW), kMinContentW),
                                std::max(int(d.defaultH), kMinContentH));
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
}

void MainWindow::saveFrame() {
  if (!window_) return;
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  Files::writePrivate(frameFile(), FrameRestore::encode({double(x), double(y), double(w), double(h)}));
}

void MainWindow::scheduleSave() {
  // Each new event replaces the waiting timer: events at 0, 200 and 400 ms give one save, at about
  // 900 ms.
  if (saveTimer_) g_source_remove(saveTimer_);
  saveTimer_ = g_timeout_add(500, onSaveTimer, this);
}

gboolean MainWindow::onSaveTimer(gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // This source ends on return, so its id is forgotten first; otherwise scheduleSave() or the
  // destructor would remove a source that no longer exists.
  w->saveTimer_ = 0;
  w->saveFrame();
  int width = 0, height = 0;
  if (w->window_) gtk_window_get_size(w->window_, &width, &height);
  // A mere move saves the frame but is not told as a resize. The last size starts at 0 by 0, so
  // the first settled size counts as new.
  if (width != w->lastW_ || height != w->lastH_) {
    w->lastW_ = width;
    w->lastH_ = height;
    if (w->onResized) w->onResized();
  }
  return G_SOURCE_REMOVE;
}

gboolean MainWindow::onConfigure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (gtk_widget_get_visible(GTK_WIDGET(w->window_))) w->scheduleSave();
  return FALSE;
}

gboolean MainWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (w->onClosing) w->onClosing();
  w->hide();
  if (w->onClosed) w->onClosed();
  return TRUE;  // never closed: the page lives on
}

void MainWindow::show(guint32 time) {
  if (!window_) return;
  gtk_window_deiconify(window_);
  // Passing on the time of the user's action helps the window manager accept the request for
  // focus.
  if (time != GDK_CURRENT_TIME) gtk_window_present_with_time(window_, time);
  else gtk_window_present(window_);
}

void MainWindow::orderFront() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::hide() {
  if (!window_) return;
  // Saved while the window is still in place, as the position of a hidden one is not dependable.
  saveFrame();
  // Only the status area's icon brings a hidden window back.
  if (statusArea_) gtk_widget_hide(GTK_WIDGET(window_));
  else gtk_window_iconify(window_);
}

bool MainWindow::setStatusArea(bool present) {
  statusArea_ = present;
  // A hidden window with no status icon would leave an invisible process:
  // it comes back minimised, in the task switcher and the dock.
  if (present || !window_ || gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
  // Minimised before it is shown, so that it does not first open at full size.
  gtk_window_iconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  return true;
}

void MainWindow::realize() {
  if (window_) gtk_widget_realize(GTK_WIDGET(window_));
}

}  // namespace qvn
