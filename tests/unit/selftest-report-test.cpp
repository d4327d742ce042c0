/*
 * Checks the self-test report and two helpers: a Run collects records, report turns them into
 * sorted JSON with totals and only the failed records, code cuts an error text at its first colon,
 * and mode gives permission bits as octal text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "selfcheck/checks.h"
#include "selfcheck/self-test.h"

namespace qvn::SelfTest {

TEST(SelfTestReport, SortedKeysAndOnlyFailedRecords) {
  qvn::SelfTest::Run r;
  r.check("g", "pass", "ok", "ok");
  r.check("g", "fail", "ok", "ok ");  // exact comparison: a trailing blank fails
  auto text = report(r.records);
  auto j = nlohmann::json::parse(text);
  EXPECT_EQ(j["total"], 2);
  EXPECT_EQ(j["passed"], 1);
  EXPECT_EQ(j["ok"], false);
  ASSERT_EQ(j["failed"].size(), 1u);
  EXPECT_EQ(j["failed"][0]["input"], "fail");
  EXPECT_EQ(j["failed"][0]["ok"], false);
  // Sorted keys in the text itself.
  EXPECT_LT(text.find("\"failed\""), text.find("\"ok\""));
  EXPECT_LT(text.find("\"passed\""), text.find("\"total\""));
  EXPECT_LT(text.find("\"actual\""), text.find("\"expect\""));
}

TEST(SelfTestHelpers, CodeAndMode) {
  EXPECT_EQ(code(std::nullopt), "ok");
  EXPECT_EQ(code(std::string("PRIVATE: 見せられません")), "PRIVATE");
  EXPECT_EQ(code(std::string("URL")), "URL");
  EXPECT_EQ(code(std::string(":x")), "");
  // A path that does not exist gives "0" instead of an error.
  EXPECT_EQ(mode("/nonexistent/qvn"), "0");
  auto dir = std::filesystem::temp_directory_path() / "qvn-mode-test";
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  // owner_all is 0700, printed in octal without the leading zero.
  EXPECT_EQ(mode(dir), "700");
  std::filesystem::remove_all(dir);
}

}  // namespace qvn::SelfTest
