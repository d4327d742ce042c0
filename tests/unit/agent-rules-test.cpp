/*
 * Checks the rules that judge names and paths as text: which names are secret, which relative
 * paths are refused, which folders are too wide to be granted, and how containment and kind are
 * decided. The tests create no files. A refusal begins with a code and a colon, and the tables
 * compare that code alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/agent/folder-rules.h"

namespace qvn {
namespace {

using AgentRules::excludedName;
using AgentRules::inside;
using AgentRules::kind;
using AgentRules::relPathProblem;
using AgentRules::rootProblem;

// Cuts a refusal at its first colon, so "PATH: ..." becomes "PATH"; no refusal becomes "ok".
std::string refusalCode(const std::optional<std::string>& e) { return e ? e->substr(0, e->find(':')) : "ok"; }

TEST(AgentRules, SecretNamesFoldFullUnicodeCase) {
  EXPECT_TRUE(excludedName("api_\u212Aey.txt"));  // Kelvin sign folds to "k"
  EXPECT_TRUE(excludedName("MY-PASSWORD.TXT"));
  EXPECT_TRUE(excludedName("TOKEN.md"));
  EXPECT_TRUE(excludedName("a.tfstate.backup"));
  EXPECT_TRUE(excludedName("known_hosts"));
  // This name is secret only as a whole, so an added extension clears it.
  EXPECT_FALSE(excludedName("known_hosts.md"));
  EXPECT_TRUE(excludedName("x-tokens"));
  // The word has to stand alone between separators: x-tokens and a_token_b match, but letters
  // joined to either side, as here and in tokensx, do not.
  EXPECT_FALSE(excludedName("mytoken.md"));
  EXPECT_FALSE(excludedName("tokensx.md"));
  EXPECT_TRUE(excludedName("a_token_b"));
  EXPECT_FALSE(excludedName("\xff\xfe.md"));  // bad bytes judged without a crash
}

TEST(AgentRules, RelativePathRefusalsInOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(1024, 'a'), "ok"},
      {std::string(1025, 'a'), "PATH"},
      {std::string(1'000'000, 'a'), "PATH"},
      // 1,024 characters of three bytes each: longer than 1,024 bytes, still allowed.
      [] {
        std::string s;
        for (int i = 0; i < 1024; ++i) s += "あ";
        return std::pair<std::string, std::string>{s, "ok"};
      }(),
      {std::string("a\0b", 3), "PATH"},
      {"a\\b", "PATH"},
      {"a/", "PATH"},
      {".env/../x", "PATH"},  // the ".." piece wins over the secret one
      {"ok/.env", "SECRET"},
      {"教材/第3章.md", "ok"},
  };
  // Only 40 bytes of the path go into a failure message, since one case is a million long.
  for (const auto& [path, want] : cases) EXPECT_EQ(refusalCode(relPathProblem(path)), want) << path.substr(0, 40);
  EXPECT_EQ(*relPathProblem(std::string(1025, 'a')), "PATH: パスが空か長すぎます");
  EXPECT_EQ(*relPathProblem("~x"), "PATH: 選んだフォルダの中の場所で指定してください");
}

TEST(AgentRules, WideRootsIncludeLinuxFolders) {
  // Paths are normalised before they are judged: "//tmp/./" becomes /tmp, and "/home/alice/x/.."
  // leads back to the home folder. A user's mount folder such as /media/alice is too wide, while a
  // single drive below it is accepted.
  for (const char* p : {"/home",
                        "/media",
                        "/mnt",
                        "/run",
                        "/run/media",
                        "/usr",
                        "/etc",
                        "/var",
                        "/opt",
                        "/srv",
                        "/root",
                        "/proc",
                        "/sys",
                        "/dev",
                        "/tmp",
                        "/tmp/",
                        "//tmp/./",
                        "/media/alice",
                        "/run/media/alice",
                        "/home/alice",
                        "~",
                        "/home/alice/x/.."})
    EXPECT_EQ(refusalCode(rootProblem(p, "/home/alice", "alice")), "WIDE") << p;
  for (const char* p :
       {"/home/alice/Documents", "/media/alice/USB", "/run/media/alice/USB", "/tmp/x", "/usr/share/doc", "~/notes"})
    EXPECT_EQ(refusalCode(rootProblem(p, "/home/alice", "alice")), "ok") << p;
}

TEST(AgentRules, PathsCompareAsBytes) {
  // "é" composed and decomposed are two different folders on Linux.
  EXPECT_FALSE(inside("/a/caf\u00e9/x", "/a/cafe\u0301"));
  EXPECT_TRUE(inside("/a/b/c", "/a/b/"));
  // A shared beginning is not enough: /a/bc starts with the text /a/b but lies beside it.
  EXPECT_FALSE(inside("/a/bc", "/a/b"));
  // Only the ending of the last piece counts, in either case of letters, so dir.md does not make
  // this text.
  EXPECT_EQ(kind("dir.md/x.PNG"), "image");
  EXPECT_EQ(kind("x."), std::nullopt);
  EXPECT_EQ(kind("mar\u212Adown.MARKDOWN"), "text");
}

}  // namespace
}  // namespace qvn
