// The load watchdog's reachability probe: can a TCP connection to the host be
// made at all? It blocks, so it only runs off the main thread.
#pragma once

#include <string>

namespace qvn::Net {

// True when some address of `host` accepts a TCP connection on `port` within
// `timeout` seconds, each address tried in turn with the whole time-out.
// The name lookup itself has no limit of its own.
bool reachable(const std::string& host, int port, double timeout);

}  // namespace qvn::Net
