/* Preloaded by the site tests: every listen() fails, as when the site
   browser's network guard cannot start. */
#include <errno.h>
#include <sys/socket.h>

int listen(int fd, int backlog) {
  (void)fd;
  (void)backlog;
  errno = EADDRINUSE;
  return -1;
}
