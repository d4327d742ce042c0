/*
 * Names the reasons a session did not start; a value outside the enum reads as "cannotStart".
 */
#include "core/signin/auth-session.h"

namespace qvn {

const char* startErrorName(AuthStartError e) {
  switch (e) {
    case AuthStartError::busy:
      return "busy";
    case AuthStartError::invalidURL:
      return "invalidURL";
    case AuthStartError::cannotStart:
      return "cannotStart";
  }
  return "cannotStart";
}

}  // namespace qvn
