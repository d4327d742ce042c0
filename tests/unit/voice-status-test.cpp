/*
 * Checks the JSON status of the speech engine at two levels. First the pure function gets
 * hand-made disk states and its byte counts are compared with worked values. Then a real engine
 * reads a temporary folder, which shows how marker files, resume files and the speech library's
 * path turn into those fields.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "test-support.h"
#include "core/voice/zunda-engine.h"
#include "core/voice/zunda-status.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

TEST(ZundaStatus, WorkedValues) {
  struct Case {
    const char* what;
    ZundaDiskState disk;
    bool installed, partial;
    int64_t downloadBytes, needFreeBytes;
  };
  // The model is a download of 59,308,488 bytes and the dictionary one of 23,646,843, together
  // 82,955,331. The free space needed is 50,000,000 plus the missing parts, where the dictionary
  // counts both as archive and unpacked (107,304,813). With only the model there, that is
  // 23,646,843 + 107,304,813 + 50,000,000 = 180,951,656. A resume file makes the state partial but
  // takes nothing off the download.
  const Case cases[] = {
      {"fresh", {{false, false}, false, std::nullopt, std::nullopt}, false, false, 82'955'331, 240'260'144},
      {"model only", {{true, false}, false, 1, 1}, false, true, 23'646'843, 180'951'656},
      {"dictionary only", {{false, true}, false, 1, 1}, false, true, 59'308'488, 109'308'488},
      {"installed with strays in partial", {{true, true}, true, 1, 1}, true, false, 0, 50'000'000},
      {"only a resume file", {{false, false}, true, 1, 1}, false, true, 82'955'331, 240'260'144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = zundaStatus(Zunda::parts(), c.disk, false, true);
    EXPECT_EQ(s["installed"], c.installed);
    EXPECT_EQ(s["partial"], c.partial);
    EXPECT_EQ(s["downloading"], false);
    EXPECT_EQ(s["downloadBytes"], c.downloadBytes);
    EXPECT_EQ(s["needFreeBytes"], c.needFreeBytes);
    EXPECT_EQ(s["totalDownloadBytes"], 82'955'331);
    EXPECT_EQ(s["installBytes"], 166'613'301);
    EXPECT_EQ(s["diskBytes"], c.disk.diskBytes.value_or(0));
    EXPECT_EQ(s["lowMemory"], false);
    EXPECT_EQ(s["supported"], true);
    EXPECT_EQ(s["credit"], "VOICEVOX:ずんだもん");
    EXPECT_EQ(s["version"], "0.17.1");
    EXPECT_EQ(s.contains("freeBytes"), c.disk.freeBytes.has_value());
    // Unknown free space leaves its key out, so there is one key fewer.
    EXPECT_EQ(s.size(), c.disk.freeBytes ? 13u : 12u);
  }
}

class EngineStatus : public test::TempDir {
 protected:
  // Each call builds its own engine and waits for the answer before the engine is destroyed. The
  // default library path does not exist, so the folder tests need no library.
  nlohmann::json status(const fs::path& root, std::optional<std::string> core = std::string("/nonexistent/lib.so")) {
    ZundaEngine::Options o;
    o.root = root.string();
    o.corePath = core;
    ZundaEngine engine(std::move(o));
    std::promise<nlohmann::json> p;
    engine.status([&](nlohmann::json s) { p.set_value(std::move(s)); });
    return p.get_future().get();
  }
};

TEST_F(EngineStatus, ReadsTheFolder) {
  const fs::path root = dir / "voicevox" / "0.17.1";
  // A root that does not exist yet: no disk use, free space of the nearest existing folder.
  auto s = status(root);
  EXPECT_EQ(s["diskBytes"], 0);
  EXPECT_EQ(s["partial"], false);
  ASSERT_TRUE(s.contains("freeBytes"));
  EXPECT_GT(s["freeBytes"].get<int64_t>(), 0);

  Files::writePrivate(root / "partial" / "0.vvm.resume", "{}");
  s = status(root);
  EXPECT_EQ(s["partial"], true);
  EXPECT_GT(s["diskBytes"].get<int64_t>(), 0);

  Files::writePrivate(root / ".done-0.vvm", "");
  Files::writePrivate(root / ".done-open_jtalk_dic_utf_8-1.11.tar.gz", "");
  // The resume file is still in place, but a full set of markers wins over it: installed, not
  // partial.
  s = status(root);
  EXPECT_EQ(s["installed"], true);
  EXPECT_EQ(s["partial"], false);
}

TEST_F(EngineStatus, SupportedFollowsTheSpeechLibrary) {
  const std::string standIns = std::string(QVN_TEST_BINARY_DIR) + "/standin-";
  EXPECT_EQ(status(dir / "r", standIns + "0.17/libvoicevox_core.so")["supported"], true);
  EXPECT_EQ(status(dir / "r", standIns + "0.18/libvoicevox_core.so")["supported"], false);
  EXPECT_EQ(status(dir / "r", (dir / "none.so").string())["supported"], false);
  EXPECT_EQ(status(dir / "r", std::string())["supported"], false);
}

TEST_F(EngineStatus, AnExplicitRootDeletesNothingBesideIt) {
  fs::create_directories(dir / "voicevox" / "0.16.0");
  // Building the engine and reading its status must leave the sibling folder of another release
  // alone.
  status(dir / "voicevox" / "0.17.1");
  EXPECT_TRUE(fs::exists(dir / "voicevox" / "0.16.0"));
}

}  // namespace
}  // namespace qvn
