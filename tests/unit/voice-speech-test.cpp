#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "base/config.h"
#include "base/files.h"
#include "test-support.h"
#include "core/voice/zunda-engine.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using Code = ZundaEngine::Code;

std::string standIn(const char* variant) {
  return std::string(QVN_TEST_BINARY_DIR) + "/standin-" + variant + "/libvoicevox_core.so";
}

// Counters the stand-in keeps about itself.
struct StandIn {
  // Opening a path that is already loaded gives the same library instance, so these functions read
  // the counters that the engine's calls change. The handle stays open, which keeps the counts
  // from one engine to the next.
  explicit StandIn(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    count = reinterpret_cast<int (*)(const char*)>(::dlsym(h, "standin_count"));
    live = reinterpret_cast<int (*)()>(::dlsym(h, "standin_live"));
    lastText = reinterpret_cast<const char* (*)()>(::dlsym(h, "standin_last_text"));
  }
  int (*count)(const char*);
  int (*live)();
  const char* (*lastText)();
};

class Speech : public test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    ::unsetenv("QVN_STANDIN_FAIL");
    root = dir / "voicevox" / "0.17.1";
  }
  void TearDown() override {
    // The engine goes first, so that none is still using root when the base class tears down.
    engine.reset();
    ::unsetenv("QVN_STANDIN_FAIL");
    TempDir::TearDown();
  }
  void install() {
    Files::writePrivate(root / "0.vvm", "model");
    Files::writePrivate(root / "open_jtalk_dic_utf_8-1.11" / "sys.dic", "dic");
    Files::writePrivate(root / ".done-0.vvm", "");
    Files::writePrivate(root / ".done-open_jtalk_dic_utf_8-1.11.tar.gz", "");
  }
  // Replaces the current engine. The new one is built before the old one is destroyed. The
  // transfer ends at once with an empty result, so no test here reaches the network.
  ZundaEngine& make(const std::string& core = standIn("0.17")) {
    ZundaEngine::Options o;
    o.root = root.string();
    o.corePath = core;
    o.transfer = [](const TransferRequest&, std::shared_ptr<std::atomic<int>>, std::function<void(int64_t)>,
                    std::function<void(TransferResult)> end) { end(TransferResult{}); };
    engine = std::make_unique<ZundaEngine>(std::move(o));
    return *engine;
  }
  // Blocks until the callback comes, with no time limit. The callback must come exactly once, as a
  // second set_value would throw.
  Code prepare() {
    std::promise<Code> p;
    engine->prepare([&](Code c) { p.set_value(c); });
    return p.get_future().get();
  }
  std::pair<ZundaEngine::Wav, Code> speak(const std::string& text) {
    std::promise<std::pair<ZundaEngine::Wav, Code>> p;
    engine->speak(text, [&](ZundaEngine::Wav w, Code c) { p.set_value({std::move(w), c}); });
    return p.get_future().get();
  }
  // Waits until the stand-in holds nothing any more.
  bool drained() {
    // Polls because unload(false) gives the caller nothing to wait for.
    return test::waitFor([&] { return lib.live() == 0; });
  }

  fs::path root;
  std::unique_ptr<ZundaEngine> engine;
  StandIn lib{standIn("0.17")};
};

TEST_F(Speech, PreparesOnceAndSpeaksAWav) {
  install();
  make();
  // The counters run on for the whole process, so tests take a starting value and compare the
  // difference.
  const int dicts = lib.count("dict");
  EXPECT_EQ(prepare(), std::nullopt);
  EXPECT_EQ(prepare(), std::nullopt);
  EXPECT_EQ(lib.count("dict"), dicts + 1) << "the second prepare reuses the loaded engine";

  const auto [wav, code] = speak("こんにちは");
  EXPECT_EQ(code, std::nullopt);
  ASSERT_TRUE(wav);
  // A plain WAV header is 44 bytes long, so a larger buffer also holds samples. "RIFF" fills bytes
  // 0 to 3 and "WAVE" bytes 8 to 11, with a size field between them.
  ASSERT_GT(wav->size(), 44u);
  EXPECT_EQ(std::string(wav->begin(), wav->begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav->begin() + 8, wav->begin() + 12), "WAVE");
  EXPECT_EQ(lib.lastText(), std::string("こんにちは"));

  engine->unload(false);
  EXPECT_TRUE(drained()) << "every handle and WAV buffer released";
  const int deletes = lib.count("synth_delete");
  engine->unload(false);
  EXPECT_EQ(speak("もう一度").second, std::nullopt);
  EXPECT_EQ(lib.count("synth_delete"), deletes) << "unloading an unloaded engine does nothing";
  EXPECT_EQ(lib.count("dict"), dicts + 2) << "speaking after an unload loads again";
}

TEST_F(Speech, EachFailingStepGivesItsCodeAndHoldsNothing) {
  install();
  const std::pair<const char*, const char*> cases[] = {
      {"ort=3", "load:ort:3"},          {"dict=4", "load:dict:4"},          {"synth=6", "load:synth:6"},
      {"model_open=8", "load:model:8"}, {"model_load=10", "load:model:10"}, {"tts=12", "tts:12"},
      {"tts_empty=1", "tts:0"},
  };
  for (const auto& [fail, want] : cases) {
    SCOPED_TRACE(fail);
    // A new engine for each case, since one that is already loaded would skip the failing load
    // step.
    make();
    ::setenv("QVN_STANDIN_FAIL", fail, 1);
    const bool atLoad = std::string(want).rfind("load:", 0) == 0;
    if (atLoad) {
      EXPECT_EQ(prepare(), want);
    }
    // Speaking loads by itself, so a load failure reaches it with the same code and an empty WAV.
    EXPECT_EQ(speak("あ"), std::make_pair(ZundaEngine::Wav{}, Code{want}));
    // After a failed load nothing may be held. After a failed tts the engine may stay loaded, so
    // live() is checked only once the engine is destroyed.
    if (atLoad) {
      EXPECT_EQ(lib.live(), 0);
    }
    ::unsetenv("QVN_STANDIN_FAIL");
    EXPECT_EQ(speak("あ").second, std::nullopt) << "the next call can succeed";
    engine.reset();
    EXPECT_EQ(lib.live(), 0);
  }
}

TEST_F(Speech, MissingPartsAndLibrary) {
  make();
  EXPECT_EQ(prepare(), "not_installed");
  EXPECT_EQ(speak("あ").second, "not_installed");

  // Both markers but no dictionary folder: only the runtime stays loaded.
  Files::writePrivate(root / "0.vvm", "model");
  Files::writePrivate(root / ".done-0.vvm", "");
  Files::writePrivate(root / ".done-open_jtalk_dic_utf_8-1.11.tar.gz", "");
  EXPECT_EQ(prepare(), "load:dict:5");
  EXPECT_EQ(lib.live(), 0);

  // The markers written above are still there, so "unsupported" shows that the missing library is
  // reported even when the parts count as installed.
  make("");
  EXPECT_EQ(prepare(), "unsupported");
  EXPECT_EQ(speak("あ").second, "unsupported");
  make(dir.string() + "/not-a-library.so");
  Files::writePrivate(dir / "not-a-library.so", "junk");
  EXPECT_EQ(prepare(), "unsupported");
}

TEST_F(Speech, RemoveMakesItNotInstalled) {
  install();
  make();
  // Speaking first loads the engine, so remove has to release live handles as well as the files.
  EXPECT_EQ(speak("あ").second, std::nullopt);
  std::promise<Code> removed;
  engine->remove([&](Code c) { removed.set_value(c); });
  EXPECT_EQ(removed.get_future().get(), std::nullopt);
  EXPECT_EQ(speak("あ").second, "not_installed");
  EXPECT_TRUE(drained());
}

TEST_F(Speech, TextIsCutAtFourHundredCharacters) {
  install();
  make();
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The limit counts characters as a reader sees them, not bytes or code points. The joined family
  // is five code points but counts as one, so 402 of them are cut to 400 whole ones, and exactly
  // 400 letters pass unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {repeat("あ", 401), repeat("あ", 400)},
      {repeat("a", 400), repeat("a", 400)},
      {repeat("👍🏽", 401), repeat("👍🏽", 400)},                      // emoji with a skin-tone modifier
      {repeat("か\u3099", 405), repeat("か\u3099", 400)},                      // combining voiced mark
      {repeat("👨‍👩‍👧", 402), repeat("👨‍👩‍👧", 400)},  // joined family
  };
  for (const auto& [text, sent] : cases) {
    EXPECT_EQ(speak(text).second, std::nullopt);
    EXPECT_EQ(lib.lastText(), sent);
  }
  // The explicit length of 7 is three bytes, the NUL and three bytes. Without it the string would
  // end at the NUL.
  EXPECT_EQ(speak(std::string("前\0後", 7)).second, "text") << "a NUL never reaches the C interface";
}

TEST_F(Speech, WavReleaseAndMemoryNotice) {
  install();
  make();
  const int frees = lib.count("wav_free");
  EXPECT_EQ(speak("あ").second, std::nullopt);
  // Checked before any unload, so the release belongs to the speak call itself.
  EXPECT_EQ(lib.count("wav_free"), frees + 1);

  std::promise<void> told;
  // Set before unload(true), which reports through it. The wait has a limit so that a missing call
  // fails the test and does not hang it.
  engine->onUnloaded = [&] { told.set_value(); };
  engine->unload(true);
  EXPECT_EQ(told.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(lib.live(), 0);
}

// A later release with the same names may have changed a structure: it counts
// as no library at all, and one line says which release was found.
TEST_F(Speech, OnlyTheReleaseTheDeclarationsMatchIsUsed) {
  // With the parts installed, "unsupported" can only be about the library.
  install();
  testing::internal::CaptureStderr();
  make(standIn("0.18"));
  std::promise<nlohmann::json> status;
  engine->status([&](nlohmann::json s) { status.set_value(std::move(s)); });
  EXPECT_EQ(status.get_future().get()["supported"], false);
  EXPECT_EQ(prepare(), "unsupported");
  EXPECT_EQ(speak("あ").second, "unsupported");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("0.18.0"), std::string::npos) << err;
  // Status, prepare and speak all meet the wrong release, yet only one line may be printed.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  make();
  std::promise<nlohmann::json> good;
  engine->status([&](nlohmann::json s) { good.set_value(std::move(s)); });
  EXPECT_EQ(good.get_future().get()["supported"], true);
}

TEST(VoicevoxPlaces, FixedAbsolutePathsAndATestVariableOnlyInDevelopmentBuilds) {
  // An absolute path from the variable counts only outside release builds. A relative one never
  // counts, as it would depend on the working directory.
  const std::pair<const char*, bool> cases[] = {{"/opt/test/libvoicevox_core.so", !Config::isRelease},
                                                {"relative/libvoicevox_core.so", false}};
  for (const auto& [value, honoured] : cases) {
    SCOPED_TRACE(value);
    ::setenv("QVN_VOICEVOX_CORE", value, 1);
    const auto places = VoicevoxLibrary::places();
    ::unsetenv("QVN_VOICEVOX_CORE");
    ASSERT_GE(places.size(), 2u);
    // An honoured value comes first, ahead of the fixed places, and the data folder is last.
    EXPECT_EQ(places.front() == value, honoured);
    for (const auto& p : places) EXPECT_EQ(p.front(), '/') << p;
    EXPECT_EQ(places.back(), (Config::dataDir() / "voicevox-core" / "libvoicevox_core.so").string());
  }
}

}  // namespace
}  // namespace qvn
