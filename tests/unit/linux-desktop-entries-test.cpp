/*
 * Checks the texts that make a Linux session start the program at login, hand it addresses of its
 * own scheme and show its notifications. Awkward paths are escaped into a desktop entry and read
 * back with GLib's own parsers, so an entry counts as right only when argv[0] equals the path
 * again. The autostart and scheme tests work on real files in a temporary folder, and each
 * autostart step starts from the file the step before it left.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "core/linux/autostart.h"
#include "core/linux/notification-client.h"
#include "core/linux/scheme-handler.h"
#include "base/files.h"
#include "test-support.h"

namespace qvn {
namespace {

TEST(Autostart, ExecLineQuotesThePathTheWayDesktopEntriesRequire) {
  struct Row {
    const char* path;
    const char* want;
  };
  // Two escapes stack up: Exec quoting puts a backslash before a quote, dollar, backtick or
  // backslash, then the key file format doubles every backslash. So a\b becomes a\\b and then
  // a\\\\b, and a quote ends up behind two backslashes. A percent sign is doubled instead, because
  // Exec would read it as the start of a field code.
  const Row rows[] = {
      {"/usr/bin/quorvani", R"("/usr/bin/quorvani" --hidden)"},
      {"/opt/my apps/quorvani", R"("/opt/my apps/quorvani" --hidden)"},
      {"/home/a\"b/q", R"("/home/a\\"b/q" --hidden)"},
      {"/home/$HOME/`x`/q", R"("/home/\\$HOME/\\`x\\`/q" --hidden)"},
      {"/home/a\\b/q", R"("/home/a\\\\b/q" --hidden)"},
      {"/tmp/100%/q", R"("/tmp/100%%/q" --hidden)"},
  };
  for (const auto& r : rows) EXPECT_EQ(Autostart::execLine(r.path), r.want) << r.path;

  // Read back as a session would: key file unescaping, then the Exec quoting.
  for (const char* path : {"/opt/my apps/q", "/home/a\"b/q", "/home/$HOME/`x`/q", "/home/a\\b/q"}) {
    std::string text = Autostart::entryText(path, "app");
    GKeyFile* kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, nullptr));
    char* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    char** argv = nullptr;
    // This undoes the quoting but not field codes, so a path with %% would not come back equal;
    // the table above checks that one as text only.
    ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr));
    EXPECT_STREQ(argv[0], path);
    EXPECT_STREQ(argv[1], "--hidden");
    EXPECT_EQ(argv[2], nullptr);
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(kf);
  }
}

class AutostartEntry : public test::TempDir {};

TEST_F(AutostartEntry, EnableDisableAndWhatTheSessionWouldSkip) {
  auto entry = dir / "autostart" / "app.desktop";
  const std::filesystem::path program = "/opt/q/quorvani";
  EXPECT_EQ(Autostart::status(entry, program), "notRegistered");
  EXPECT_EQ(Autostart::status(entry, ""), "notFound");
  // enable and disable give back something that tests true on failure, so success is asserted as
  // false.
  ASSERT_FALSE(Autostart::enable(entry, program, "app"));
  EXPECT_EQ(Autostart::status(entry, program), "enabled");
  std::string text = test::slurp(entry);
  EXPECT_NE(text.find("Exec=\"/opt/q/quorvani\" --hidden\n"), std::string::npos);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);

  // Switched off in the desktop's settings, or hidden: the session skips it.
  for (const char* off :
       {"[Desktop Entry]\nExec=x --hidden\nX-GNOME-Autostart-enabled=false\n",
        "[Desktop Entry]\nExec=x --hidden\nHidden=true\n", "[Desktop Entry]\nName=no exec\n", "not a key file"}) {
    ASSERT_TRUE(Files::writePrivate(entry, off));
    EXPECT_EQ(Autostart::status(entry, program), "notRegistered") << off;
  }
  // The entry still holds the unparsable text of the last round, and disable must succeed on it
  // too.
  ASSERT_FALSE(Autostart::disable(entry));
  EXPECT_EQ(Autostart::status(entry, program), "notRegistered");
  EXPECT_FALSE(Autostart::disable(entry));  // nothing to remove is no error
  EXPECT_TRUE(Autostart::enable(entry, "", "app"));
}

TEST(NotificationClient, PageTextCannotBecomeMarkup) {
  EXPECT_EQ(NotificationClient::bodyFor("<b>あと4問</b> & <a href='x'>", true),
            "&lt;b&gt;あと4問&lt;/b&gt; &amp; &lt;a href=&apos;x&apos;&gt;");
  EXPECT_EQ(NotificationClient::bodyFor("<b>plain</b>", false), "<b>plain</b>");
}

using SchemeEntry = test::TempDir;

// What the desktop reads from the entry a build-tree program writes for itself.
TEST_F(SchemeEntry, HandsTheSchemeToThisProgramWithTheAddress) {
  // The desktop takes no entry whose program is missing: real files, awkward names.
  for (const std::string name : {"my apps", "a\"b$`x"}) {
    const std::string program = (dir / name / "quorvani").string();
    ASSERT_TRUE(Files::writePrivate(program, "#!/bin/sh\n"));
    // GLib looks the program up as an executable, so a file without the execute bit would make
    // info null.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto file = dir / "app.test.signin.desktop";
    ASSERT_TRUE(Files::writePrivate(file, SchemeHandler::entryText("app.test", program)));
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_NE(info, nullptr);
    gchar** argv = nullptr;
    // The command line belongs to info and is not freed here. Nothing has expanded %u yet, so it
    // appears as a plain second argument.
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr));
    EXPECT_EQ(argv[0], program);
    EXPECT_STREQ(argv[1], "%u");
    g_strfreev(argv);
    EXPECT_TRUE(g_desktop_app_info_get_nodisplay(info));
    gchar** types = g_desktop_app_info_get_string_list(info, "MimeType", nullptr);
    ASSERT_NE(types, nullptr);
    EXPECT_STREQ(types[0], "x-scheme-handler/app.test");
    g_strfreev(types);
    g_object_unref(info);
  }
}

}  // namespace
}  // namespace qvn
