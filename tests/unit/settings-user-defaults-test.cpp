/*
 * Exercises UserDefaults on real JSON files in a temporary folder: two holders of one path, values
 * of the wrong JSON type, and a file that does not parse. The tests look at what the getters
 * return and also at what is left on disk, so the file's mode and the copy put aside are pinned
 * along with the values.
 */
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "core/settings/user-defaults.h"
#include "test-support.h"

namespace qvn {
namespace {

using UserDefaultsTest = test::TempDir;

TEST_F(UserDefaultsTest, ValuesSurviveAcrossHoldersAndTheFileIsOwnerOnly) {
  // Nothing here creates the data folder, so UserDefaults has to make it before the first set can
  // succeed.
  const auto file = dir / "data" / "user-defaults.json";
  UserDefaults a(file);
  EXPECT_FALSE(a.get("ownCliAllowed"));
  EXPECT_FALSE(a.boolean("ownCliAllowed"));
  ASSERT_TRUE(a.set("ownCliAllowed", true));
  ASSERT_TRUE(a.set("ownKeyModel.openai", "gpt-x-mini"));

  UserDefaults b(file);  // a second holder sees the first one's changes
  EXPECT_TRUE(b.boolean("ownCliAllowed"));
  EXPECT_EQ(b.string("ownKeyModel.openai"), "gpt-x-mini");
  EXPECT_FALSE(b.string("ownCliAllowed"));  // a Boolean is not a string
  ASSERT_TRUE(b.remove("ownCliAllowed"));
  // a was opened before b removed the key, so a value cached in a and not refreshed would fail
  // here.
  EXPECT_FALSE(a.get("ownCliAllowed"));
  EXPECT_EQ(a.string("ownKeyModel.openai"), "gpt-x-mini");
  // Removing a key that is absent counts as success.
  EXPECT_TRUE(a.remove("never-set"));

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, OnlyJsonTrueCountsAsTrue) {
  const auto file = dir / "user-defaults.json";
  std::ofstream(file) << R"({"a": 1, "b": "true", "c": true})";
  UserDefaults d(file);
  EXPECT_FALSE(d.boolean("a"));
  EXPECT_FALSE(d.boolean("b"));
  EXPECT_TRUE(d.boolean("c"));
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideNotOverwritten) {
  const auto file = dir / "user-defaults.json";
  std::ofstream(file) << "{not json";
  UserDefaults d(file);
  EXPECT_FALSE(d.get("x"));
  ASSERT_TRUE(d.set("x", 1));
  EXPECT_EQ(d.get("x"), nlohmann::json(1));
  // Exactly one copy may exist, and it must hold the damaged bytes unchanged; the part of its name
  // after the prefix is left open.
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with("user-defaults.json.bad-")) {
      ++aside;
      EXPECT_EQ(test::slurp(e.path()), "{not json");
    }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace qvn
