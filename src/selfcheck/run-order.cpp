/*
 * Lists the self-check groups together with their numbers in one fixed sequence. The table stores
 * plain function pointers, so nothing runs when it is built; a caller walks the entries and passes
 * its Run to each. A new group needs its header included here and an entry in the table, since
 * declaring it does not add it.
 */
#include "selfcheck/run-order.h"

#include "selfcheck/groups-agent-folders.h"
#include "selfcheck/groups-assistants.h"
#include "selfcheck/groups-backup.h"
#include "selfcheck/groups-bridge.h"
#include "selfcheck/groups-presence.h"
#include "selfcheck/groups-settings.h"
#include "selfcheck/groups-signin.h"
#include "selfcheck/groups-site.h"

namespace qvn::SelfTest {

// One line per group, kept in group-number order. A group lands together with
// the rules it checks.
const std::vector<GroupEntry>& runOrder() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The number is a label and not an index: order[9] holds group 11, and 21 appears twice
  // because two groups share it. Look entries up by their number field, and expect more than one
  // match.
  static const std::vector<GroupEntry> order = {
      {1, &groupStatusUpdatedAt},
      {2, &groupNotifySyncReminders},
      {3, &groupNotifyReminderArgs},
      {4, &groupNotifyStatus},
      {5, &groupOpenNotificationSettings},
      {6, &groupMicAllowed},
      {7, &groupPrivacyURL},
      {8, &groupUpdateFeed},
      {9, &groupUpdateKey},
      {11, &groupOwnKeyShape},
      {12, &groupOwnKeyModel},
      {13, &groupOwnKeyBearer},
      {14, &groupOwnKeyPaths},
      {15, &groupOwnKeyHeaders},
      {16, &groupOwnCliArgs},
      {17, &groupOwnCliModel},
      {18, &groupOwnCliEnv},
      {19, &groupOwnCliParseFirst},
      {20, &groupOwnCliFind},
      {21, &groupOwnCliPrompt},
      {21, &groupOwnCliParseRest},
      {23, &groupStaysInside},
      {24, &groupAuthAllowed},
      {25, &groupClassifyCallback},
      {26, &groupQueue},
      {27, &groupTraceSanitize},
      {28, &groupQuietHours},
      {29, &groupReminderText},
      {30, &groupStatusFresh},
      {31, &groupStatusLine},
      {32, &groupBackupName},
      {33, &groupBackupValidate},
      {34, &groupRestoreLabel},
      {35, &groupBackupKeep},
      {36, &groupJobTTL},
      {37, &groupJobMessage},
      {38, &groupHotkey},
      {39, &groupGenerations},
      {40, &groupSettings},
      {41, &groupAgentSiteURL},
      {42, &groupAgentBlocklist},
      {43, &groupAgentRelPath},
      {44, &groupAgentRoot},
      {45, &groupAgentKind},
      {46, &groupAgentInside},
      {47, &groupAgentReadStops},
      {48, &groupAgentExcludedName},
      {49, &groupAgentReadRange},
  };
  return order;
}

}  // namespace qvn::SelfTest
