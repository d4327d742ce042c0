// The main window around the main view: its frame kept across runs, closing
// that only hides it (minimises without a status area), and showing it again.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace qvn {

class MainWindow {
 public:
  // Builds the window around `content`; it stays unmapped until shown.
  MainWindow(GtkApplication* app, GtkWidget* content);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }

  // The saved frame when it still fits a screen, else a default size centred.
  void restoreFrame();
  void saveFrame();

  // De-iconifies, brings forward and activates.
  void show(guint32 time = GDK_CURRENT_TIME);
  // Maps the window without activating it.
  void orderFront();
  // Saves the frame, then hides; minimises instead while no status area can
  // bring a hidden window back.
  void hide();
  // Whether a status area shows our icon. Losing it (or learning there is
  // none) while the window is hidden shows the window minimised: true then.
  bool setStatusArea(bool present);
  bool hides() const { return statusArea_; }
  // Realizes the window without showing it (a hidden start).
  void realize();

  // Closing by the user only hides the window: the first runs before, the
  // second after it was hidden.
  std::function<void()> onClosing;
  std::function<void()> onClosed;
  // A new size of the window, told once the frame has settled.
  std::function<void()> onResized;

 private:
  void scheduleSave();
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onSaveTimer(gpointer self);

  GtkWindow* window_ = nullptr;
  guint saveTimer_ = 0;
  int lastW_ = 0, lastH_ = 0;
  bool statusArea_ = false;
};

}  // namespace qvn
