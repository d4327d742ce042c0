// The folders too wide to grant as this machine spells them: each in its
// standard form and as its real path, so that a wide folder reached through
// a link ($HOME a link to the real home, /home a link to /data/home) is still
// recognised when a folder's real path is compared with them.
#pragma once

#include <string>
#include <vector>

namespace qvn::WideFolders {

// Each of `folders` as given and, where it exists, its realpath(3).
std::vector<std::string> resolved(const std::vector<std::string>& folders);

// resolved(AgentRules::wideFolders(home of this user)), worked out once.
const std::vector<std::string>& ofThisUser();

}  // namespace qvn::WideFolders
