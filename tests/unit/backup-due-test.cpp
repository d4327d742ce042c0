#include <gtest/gtest.h>

#include "core/backup/backup-due.h"
#include "core/backup/backup-file.h"

namespace qvn::Backup {
namespace {

constexpr std::int64_t now = 1791248400LL * 1000;
constexpr std::int64_t hour = 3600000;

Info autoAt(std::int64_t ms) {
  std::string stamp = stampString(ms);
  return {"qvn-auto-" + stamp + ".json", Kind::automatic, stamp, 10};
}

Info autoStamped(const std::string& stamp) { return {"qvn-auto-" + stamp + ".json", Kind::automatic, stamp, 10}; }

TEST(BackupDue, WhichBackupIsDue) {
  const std::string v = "1.2.0";
  struct Row {
    const char* what;
    std::string recorded;
    std::vector<Info> listing;
    std::optional<Kind> expect;
  };
  const Row rows[] = {
      {"first run", "", {}, Kind::preUpdate},
      {"version changed", "1.1.0", {autoAt(now - hour)}, Kind::preUpdate},
      {"no automatic backup yet", v, {}, Kind::automatic},
      {"23 hours old", v, {autoAt(now - 23 * hour)}, std::nullopt},
      {"24 hours old", v, {autoAt(now - 24 * hour)}, Kind::automatic},
      {"other kinds do not count", v, {{"qvn-manual-x.json", Kind::manual, stampString(now), 1}}, Kind::automatic},
      // A clock that ran ahead wrote a stamp in the future: it must not
      // stop automatic backups until that date.
      {"only a future stamp", v, {autoAt(now + 30 * 24 * hour)}, Kind::automatic},
      {"future stamp beside a recent one", v, {autoAt(now + 30 * 24 * hour), autoAt(now - hour)}, std::nullopt},
      // A hand-placed name that is no real time neither forces nor blocks.
      {"unreal stamp beside a recent one", v, {autoStamped("99999999T999999999Z"), autoAt(now - hour)}, std::nullopt},
      {"unreal stamp alone", v, {autoStamped("20261399T000000000Z")}, Kind::automatic},
  };
  for (const auto& r : rows) EXPECT_EQ(dueKind(r.recorded, v, r.listing, now), r.expect) << r.what;
}

TEST(BackupDue, GateSpacesRequestsAndHoldsAfterClockSetBack) {
  CheckGate gate;
  EXPECT_TRUE(gate.admit(now));
  EXPECT_FALSE(gate.admit(now + 1000));
  EXPECT_FALSE(gate.admit(now + 599999));
  EXPECT_TRUE(gate.admit(now + 600000));
  // Clock set back an hour: held until 600 s past the last admitted time.
  EXPECT_FALSE(gate.admit(now - hour));
  EXPECT_FALSE(gate.admit(now + 1199999));
  EXPECT_TRUE(gate.admit(now + 1200000));
}

}  // namespace
}  // namespace qvn::Backup
