// Prints "ready", then the monotonic clock (seconds, as Python's
// time.monotonic) when the first ordinary top-level window of the display is
// mapped, and exits. The bridge benchmark's start figures use it for "window
// mapped". Not a test.
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "map-watch: no display\n");
    return 1;
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    // Menus and tooltips bypass the window manager; the main window does not.
    if (ev.type != MapNotify || ev.xmap.override_redirect) continue;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%ld.%09ld\n", static_cast<long>(now.tv_sec), now.tv_nsec);
    std::fflush(stdout);
    break;
  }
  XCloseDisplay(dpy);
  return 0;
}
