/*
 * Checks the rules for backup stamps, file names, labels, size limits, job results and page codes,
 * mostly as tables that pair an input with its expected answer. The tests work on values in memory
 * and touch no backup folder, so they share no state and need no order. Where a snapshot is
 * judged, a missing code means it was accepted, and the tables write that as "ok".
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/backup/backup-file.h"
#include "core/backup/job-outcome.h"
#include "core/backup/snapshot-check.h"
#include "core/backup/snapshot-jobs.h"

namespace qvn::Backup {
namespace {

const std::string rulesOrigin = "https://example.test";

std::string snapshotWith(const std::string& members) {
  return "{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"" + rulesOrigin + "\"" + members + "}";
}

TEST(BackupRules, StampRoundTripsAndRejectsImpossibleTimes) {
  // 1791248400 s is 2026-10-06 01:00:00 UTC, and 1353123 ms adds 22 min 33.123 s, which gives
  // 012233123.
  EXPECT_EQ(stampString(1791248400LL * 1000 + 1353123), "20261006T012233123Z");
  // Parsing keeps whole seconds only: the stamp's 123 ms are dropped, so 1353123 comes back as
  // 1353000.
  EXPECT_EQ(parseStamp("20261006T012233123Z"), 1791248400LL * 1000 + 1353000);
  EXPECT_EQ(parseStamp("20240229T000000000Z").has_value(), true);
  // Most rows have the right shape but name no real time: month 13, 30 February, 29 February in
  // the common year 2023, hour 25. Counting digits is not enough to pass them.
  const char* impossible[] = {
      "20261306T012233123Z", "20260230T000000000Z", "20230229T000000000Z", "20261006T250000000Z", "20261006T006000000Z",
      "20261006T000060000Z", "20261000T000000000Z", "99999999T999999999Z", "2026100T0122331",     "bad"};
  for (const char* s : impossible) EXPECT_EQ(parseStamp(s), std::nullopt) << s;
}

TEST(BackupRules, NamesMustBeExactlyWhatTheStoreWrites) {
  // The name is matched whole and by case. The kind may be neither empty nor a path, and nine
  // digits stand between T and Z, so ten fail.
  const std::pair<const char*, bool> rows[] = {
      {"qvn-manual-20261006T012233123Z.json", true},
      {"qvn-manual-20261006T012233123Z.JSON", false},
      {"qvn--20261006T012233123Z.json", false},
      {"qvn-manual-20261006T0122331234Z.json", false},
      {"qvn-manual-2026100aT012233123Z.json", false},
      {"qvn-manual-20261006T012233123Y.json", false},
      {"qvn-manual/../x-20261006T012233123Z.json", false},
      {"qvn-.json", false},
      {"", false},
  };
  for (const auto& [name, ok] : rows) EXPECT_EQ(parseName(name).has_value(), ok) << name;
  EXPECT_EQ(fileName(Kind::preImport, 0), "qvn-pre-import-19700101T000000000Z.json");
}

TEST(BackupRules, ValidateReadsOnlyTheTopLevelHeader) {
  // Nested format and origin members are ignored, and only white space may follow the object. The
  // last row differs by a trailing slash alone: origins are compared exactly, not normalised.
  const std::pair<std::string, const char*> rows[] = {
      {snapshotWith(""), "ok"},
      {snapshotWith(",\"localStorage\":{\"format\":\"x\",\"origin\":\"y\"},\"indexedDB\":[{\"origin\":1}]"), "ok"},
      {"{\"origin\":\"" + rulesOrigin + "\"}", "FORMAT"},
      {"{\"format\":\"quorvani-storage-snapshot/1\"}", "FORMAT"},
      {"{\"format\":1,\"origin\":\"" + rulesOrigin + "\"}", "FORMAT"},
      {"{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":null}", "FORMAT"},
      {"{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":[\"" + rulesOrigin + "\"]}", "FORMAT"},
      {snapshotWith(",\"format\":\"other\""), "FORMAT"},  // the later duplicate decides
      {snapshotWith("") + " ", "ok"},
      {snapshotWith("") + "{}", "FORMAT"},
      {snapshotWith(",\"x\":\"\xff\""), "FORMAT"},  // not UTF-8
      {"\"" + rulesOrigin + "\"", "FORMAT"},
      {"", "FORMAT"},
      {"{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"" + rulesOrigin + "/\"}", "ORIGIN"},
  };
  for (const auto& [text, expect] : rows) {
    auto code = validate(text, rulesOrigin);
    EXPECT_EQ(code ? *code : "ok", expect) << text;
  }
}

TEST(BackupRules, SizeLimitIsInclusive) {
  // Exactly the limit passes the size step and fails on its content at once.
  std::string text(maxBytes, ' ');
  text[0] = 'x';
  EXPECT_EQ(validate(text, rulesOrigin), "FORMAT");
  text.push_back(' ');
  EXPECT_EQ(validate(text, rulesOrigin), "TOO_LARGE");
}

TEST(BackupRules, LabelRoundsUpToWholeKilobytes) {
  Info info{"n", Kind::preImport, "20261006T012233123Z", 1025};
  EXPECT_EQ(info.label("UTC"), "10/06 01:22（移行前の控え・2KB）");
  // Month 13 does not parse, so the label falls back to an unknown time while kind and size still
  // show.
  info.stamp = "20261306T012233123Z";
  EXPECT_EQ(info.label("UTC"), "日時不明（移行前の控え・2KB）");
}

TEST(BackupRules, ResultParseNeedsBothBooleans) {
  using nlohmann::json;
  EXPECT_FALSE(Result::parse(json::parse(R"({"ok":true})")));
  EXPECT_FALSE(Result::parse(json::parse(R"({"ok":1,"rolledBack":false})")));
  EXPECT_FALSE(Result::parse(json::parse(R"([true,false])")));
  EXPECT_FALSE(Result::parse(json()));
  // Optional members are judged more mildly than the flags: a wrong type drops that member, not
  // the result. One number in mismatch empties the whole list, so "a" is lost too.
  auto r = Result::parse(json::parse(R"({"ok":false,"rolledBack":true,"error":7,"mismatch":["a",1]})"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->rolledBack);
  EXPECT_EQ(r->error, std::nullopt);
  EXPECT_TRUE(r->mismatch.empty());
  r = Result::parse(json::parse(R"({"ok":true,"rolledBack":false,"error":"quota","mismatch":["a","b"]})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "quota");
  EXPECT_EQ(r->mismatch.size(), 2u);
}

TEST(BackupRules, PageCodesAreMadeSafe) {
  // Letters are upper-cased. White space, a control character, a slash or a broken byte turns the
  // whole code into REDACTED instead of being cut out, while a text made wholly of Japanese
  // characters gives NONE. An overlong code is shortened.
  const std::pair<std::optional<std::string>, const char*> rows[] = {
      {std::nullopt, "NONE"},
      {"", "NONE"},
      {"quota", "QUOTA"},
      {"IDB_BLOCKED", "IDB_BLOCKED"},
      {"bad thing", "REDACTED"},
      {"a/b", "REDACTED"},
      {"ok ", "REDACTED"},
      {"a\u3000b", "REDACTED"},  // an ideographic space is white space too
      {"a\u0085b", "REDACTED"},  // and a control character beyond ASCII
      {"quota\xff", "REDACTED"},
      {"日本語", "NONE"},
      {std::string(200, 'x'), "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
  };
  for (const auto& [error, expect] : rows) EXPECT_EQ(pageCode(error), expect);
}

}  // namespace
}  // namespace qvn::Backup
