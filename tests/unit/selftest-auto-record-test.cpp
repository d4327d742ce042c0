/*
 * Follows a Record from its first check to its delivery: check and note fill it, decide stores the
 * verdict among the results, exitStatus turns that into 0 or 1, document writes everything as
 * JSON, and deliver puts the text in a file or on stdout. decide has to come before exitStatus,
 * since a record without a verdict counts as failed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "autotest/runner/auto-record.h"
#include "test-support.h"

namespace qvn::AutoTest {
namespace {

using nlohmann::json;

TEST(AutoRecordVerdict, OnlyAFalseBoolSpoilsIt) {
  struct Case {
    const char* name;
    json results;
    bool all;
  };
  // The false must be a boolean directly under results: 0, null, text and a nested false are
  // passed over, and an empty record is good.
  const Case cases[] = {
      {"nothing stored", json::object(), true},
      {"true and text values", {{"a_x", true}, {"a_y", "not a check"}, {"a_z", 0}}, true},
      {"one false among trues", {{"a_x", true}, {"m_agent_y", false}, {"n_z", true}}, false},
      {"null and numbers do not count", {{"a_x", nullptr}, {"a_y", 1}, {"a_z", 0.0}}, true},
      {"false nested in an object does not count", {{"a_x", {{"inner", false}}}}, true},
  };
  for (const auto& c : cases) {
    Record r;
    r.results = c.results;
    EXPECT_EQ(r.decide(), c.all) << c.name;
    EXPECT_EQ(r.results["all"], c.all) << c.name;
    EXPECT_EQ(exitStatus(r), c.all ? 0 : 1) << c.name;
  }
}

TEST(AutoRecordVerdict, NoVerdictYetMeansFailure) {
  Record r;
  r.check("a_x", true);
  EXPECT_EQ(exitStatus(r), 1);  // "all" is stored only by decide()
  // The text "true" is not the boolean, so this still counts as no verdict.
  r.results["all"] = "true";
  EXPECT_EQ(exitStatus(r), 1);
}

TEST(AutoRecordDocument, FourSortedKeysAndRepairedText) {
  Record r;
  r.check("b_second", false);
  r.check("a_first", true);
  r.check("a_first", true);  // stored again: replaced, not doubled
  r.note("qa", {{"other", "http://127.0.0.1:1"}});
  r.note("bad", std::string("\xff\xfe", 2));
  r.decide();
  std::string text = r.document("0.3.4");
  auto doc = json::parse(text);
  ASSERT_TRUE(doc.is_object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  // Parsing sorts the keys anyway, so this shows only which keys exist; the order in the written
  // text is tested by the find calls below.
  EXPECT_EQ(keys, (std::vector<std::string>{"all", "notes", "results", "version"}));
  EXPECT_EQ(doc["all"], false);
  EXPECT_EQ(doc["version"], "0.3.4");
  EXPECT_EQ(doc["results"].size(), 3u);  // two checks and "all"
  EXPECT_LT(text.find("\"a_first\""), text.find("\"b_second\""));
  EXPECT_TRUE(doc["notes"]["bad"].is_string());  // invalid UTF-8 repaired, not thrown
}

class AutoRecordDeliver : public test::TempDir {};

TEST_F(AutoRecordDeliver, FileIsCreatedOrReplaced) {
  auto file = dir / "result.json";
  // The first text is longer, so any of it left behind by an overwrite without truncation would
  // show.
  deliver("first, and longer", file.string());
  deliver("{}", file.string());
  EXPECT_EQ(test::slurp(file), "{}");
}

TEST_F(AutoRecordDeliver, UnwritablePathIsIgnored) {
  auto file = dir / "missing-folder" / "result.json";
  deliver("{}", file.string());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(AutoRecordDeliverStdout, WithoutPathPrintsOneLine) {
  testing::internal::CaptureStdout();
  deliver("{\"all\": true}", std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\"all\": true}\n");
}

}  // namespace
}  // namespace qvn::AutoTest
