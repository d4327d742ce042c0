// The data and cache folders hold the sign-in cookies and the page's own
// storage: owner-only before WebKit writes into them, whatever the umask.
#pragma once

#include <filesystem>

namespace qvn::PrivateFolders {

// Makes or narrows the data folder, the cache folder and the web data store's
// folders in them to 0700, and the cookie database to 0600 (made empty when
// missing, so WebKit opens it instead of creating it with the umask's mode).
// False when one of them could not be made private; the rest are still done.
bool prepare(const std::filesystem::path& dataDir, const std::filesystem::path& cacheDir);

// The cookie database inside the data folder.
std::filesystem::path cookieFile(const std::filesystem::path& dataDir);

}  // namespace qvn::PrivateFolders
