// Scenario group of the storage backups (h): pre-update, manual backup, restore,
// export, import, refused transfer files, the restore menu, forged calls and
// the service's own refusals.
#pragma once

#include "autotest/auto-test.h"

namespace qvn::AutoTest {

Task<> storageBackups(Run& run);

}  // namespace qvn::AutoTest
