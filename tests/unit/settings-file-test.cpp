#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "core/settings/settings.h"
#include "test-support.h"

namespace qvn {
namespace {

class SettingsTest : public test::TempDir {
 protected:
  std::filesystem::path file() const { return dir / "settings.json"; }
  void write(const std::string& text) { ASSERT_TRUE(Files::writePrivate(file(), text)); }
};

TEST_F(SettingsTest, SavesSortedPrettyTextOwnerOnlyAndReadsItBack) {
  Settings s;
  s.reminderHours = 3;
  s.startPath = "/log";
  ASSERT_TRUE(s.save(file()));
  EXPECT_EQ(test::slurp(file()),
            "{\n"
            "  \"hotkey\" : \"CmdOrCtrl+Shift+Y\",\n"
            "  \"last_shell_version\" : \"\",\n"
            "  \"quiet_from\" : 22,\n"
            "  \"quiet_to\" : 8,\n"
            "  \"reminder_hours\" : 3,\n"
            "  \"start_path\" : \"\\/log\"\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Settings::load(file()), s);
}

// Names in the folder beside settings.json that hold a set-aside copy.
std::vector<std::filesystem::path> asides(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with("settings.json.bad-")) out.push_back(e.path());
  return out;
}

// Damage loads as defaults, but the next write (a reminder change, the version
// record after an update) keeps the damaged file beside the new one.
TEST_F(SettingsTest, ADamagedFileIsSetAsideBeforeTheFirstWrite) {
  const char* damaged[] = {"{\"hotkey\" : \"Ctrl+Alt+K\", \"quiet_fr",
                           "{\"hotkey\": \"Ctrl+Alt+K\", \"quiet_to\": \"7\"}"};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    for (const auto& p : asides(dir)) std::filesystem::remove(p);
    write(text);
    testing::internal::CaptureStderr();
    auto written = Settings::update(file(), [](Settings& s) { s.reminderHours = 3; });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, Settings::load(file()));
    EXPECT_EQ(written->hotkey, Settings().hotkey);
    const auto kept = asides(dir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::slurp(kept[0]), text);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // A sound file is replaced with no copy.
    ASSERT_TRUE(Settings().save(file()));
    EXPECT_EQ(asides(dir).size(), 1u);
  }
}

// A file that cannot be read for another reason than its content is never
// replaced: it may hold the user's settings under another owner.
TEST_F(SettingsTest, AFileThatCannotBeReadIsNeverReplaced) {
  std::filesystem::create_directory(file());
  EXPECT_FALSE(Settings().save(file()));
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  std::filesystem::remove(file());

  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_FALSE(Settings::update(file(), [](Settings& s) { s.reminderHours = 1; }));
  EXPECT_TRUE(std::filesystem::is_fifo(file()));
  std::filesystem::remove(file());

  write("{\"reminder_hours\": 1}");
  if (::geteuid() != 0) {
    ::chmod(file().c_str(), 0);
    EXPECT_FALSE(Settings().save(file()));
    ::chmod(file().c_str(), 0600);
    EXPECT_EQ(test::slurp(file()), "{\"reminder_hours\": 1}");
  }
  EXPECT_TRUE(asides(dir).empty());
}

TEST_F(SettingsTest, AnyBadFileGivesAllDefaults) {
  const char* cases[] = {
      "",
      "[]",
      "not json",
      R"({"reminder_hours": "3"})",
      R"({"reminder_hours": 1.5, "hotkey": "Cmd+K"})",
      R"({"quiet_from": true})",
      R"({"hotkey": 5})",
      R"({"reminder_hours": 9223372036854775808})",
      R"({"reminder_hours": 1e30})",
      "{\"hotkey\": \"\xff\"}",
      R"({"reminder_hours": 1,)",
  };
  for (const char* text : cases) {
    write(text);
    EXPECT_EQ(Settings::load(file()), Settings()) << text;
  }
  EXPECT_EQ(Settings::load(dir / "missing.json"), Settings());
  EXPECT_EQ(Settings::load(dir), Settings());  // a folder, not a file
}

TEST_F(SettingsTest, NullAndMissingKeysTakeDefaultsOthersKeepFileValues) {
  write(R"({"reminder_hours": null, "quiet_from": 30, "quiet_to": -2, "hotkey": "", "extra": [1],
            "last_shell_version": "0.3.3", "reminder_hours_x": 9})");
  Settings s = Settings::load(file());
  EXPECT_EQ(s.reminderHours, 0);
  EXPECT_EQ(s.quietFrom, 30);
  EXPECT_EQ(s.quietTo, -2);
  EXPECT_EQ(s.hotkey, "");
  EXPECT_EQ(s.startPath, "/");
  EXPECT_EQ(s.lastShellVersion, "0.3.3");
  write(R"({"reminder_hours": 2.0, "quiet_from": -9223372036854775808})");
  EXPECT_EQ(Settings::load(file()).reminderHours, 2);
  EXPECT_EQ(Settings::load(file()).quietFrom, INT64_MIN);
}

// Two writers that each hold an old copy: neither may undo the other's key.
TEST_F(SettingsTest, WritersChangeOnlyTheirOwnKey) {
  write(R"({"hotkey": "Ctrl+Alt+K", "quiet_from": 21})");
  Settings residentCopy = Settings::load(file());

  // The pre-update backup records the version; then the user edits quiet hours by hand.
  ASSERT_TRUE(Settings::update(file(), [](Settings& s) { s.lastShellVersion = "0.3.4"; }));
  Settings byHand = Settings::load(file());
  byHand.quietTo = 6;
  ASSERT_TRUE(byHand.save(file()));

  // The reminder interval is picked from the menu, long after the copy was read.
  residentCopy.reminderHours = 1;
  auto written = Settings::update(file(), [&](Settings& s) { s.reminderHours = residentCopy.reminderHours; });
  ASSERT_TRUE(written);

  Settings now = Settings::load(file());
  EXPECT_EQ(now, *written);
  EXPECT_EQ(now.reminderHours, 1);
  EXPECT_EQ(now.lastShellVersion, "0.3.4");
  EXPECT_EQ(now.quietFrom, 21);
  EXPECT_EQ(now.quietTo, 6);
  EXPECT_EQ(now.hotkey, "Ctrl+Alt+K");
}

TEST_F(SettingsTest, UpdateReportsAFailedWrite) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  EXPECT_FALSE(Settings::update(file(), [](Settings& s) { s.reminderHours = 3; }));
}

}  // namespace
}  // namespace qvn
