#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>

#include "base/config.h"

namespace qvn {

TEST(ConfigEnv, EmptyIsAbsentAndZeroStaysText) {
  ::setenv("QVN_TEST_ENV", "", 1);
  EXPECT_FALSE(Config::env("QVN_TEST_ENV"));
  ::setenv("QVN_TEST_ENV", "0", 1);
  EXPECT_EQ(Config::env("QVN_TEST_ENV"), std::optional<std::string>("0"));
  ::unsetenv("QVN_TEST_ENV");
  EXPECT_FALSE(Config::env("QVN_TEST_ENV"));  // read afresh, nothing kept
}

TEST(ConfigDataDir, UnderXdgDataHomeNamedAfterTheBundle) {
  EXPECT_EQ(Config::dataDir().filename(), Config::bundleID());
  EXPECT_EQ(Config::dataDir().parent_path(), std::filesystem::path(g_get_user_data_dir()));
}

}  // namespace qvn
