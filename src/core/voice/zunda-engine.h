// The voice engine: voice part download and installation, status, and speech synthesis.
// Every operation returns at once; results come back on the engine's own queues
// ("qvn.zunda.state" for download and status, "qvn.zunda.synth" for speech).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/voice/part-transfer.h"
#include "core/voice/serial-queue.h"
#include "core/voice/voicevox-library.h"
#include "core/voice/zunda-parts.h"

namespace qvn {

class ZundaEngine {
 public:
  using Code = std::optional<std::string>;
  using Done = std::function<void(Code)>;
  using Progress = std::function<void(int64_t done, int64_t total)>;
  using Wav = std::optional<std::vector<uint8_t>>;
  using SpeakDone = std::function<void(Wav, Code)>;
  // Starts one transfer and later calls `progress` and then `end` exactly once, from any thread.
  using Transfer = std::function<void(const TransferRequest&, std::shared_ptr<std::atomic<int>> stop,
                                      std::function<void(int64_t)> progress, std::function<void(TransferResult)> end)>;

  struct Options {
    std::optional<std::string> root;  // none: the default folder under the data folder
    std::vector<ZundaPart> parts = Zunda::parts();
    std::optional<std::string> corePath;  // none: looked up in the fixed places; "": no library
    std::string caFile;                   // extra trust for test servers
    Transfer transfer;                    // none: libcurl on the engine's network worker
    std::function<std::optional<int64_t>(const std::string&)> freeSpace;  // none: the volume's free space
  };

  static ZundaEngine& shared();
  explicit ZundaEngine(Options options);
  ~ZundaEngine();
  ZundaEngine(const ZundaEngine&) = delete;
  ZundaEngine& operator=(const ZundaEngine&) = delete;

  void status(std::function<void(nlohmann::json)> done);
  void download(Progress progress, Done done);
  void cancel();
  void remove(Done done);
  void prepare(Done done);
  void unload(bool memory);
  void speak(std::string text, SpeakDone done);

  // Called on the synthesis queue after an unload for memory reasons.
  std::function<void()> onUnloaded;

  const std::string& root() const { return root_; }
  // A library of a release we can use is there (opened and checked once).
  bool supported() const { return library() != nullptr; }
  // Read on the state queue.
  bool installed() const;

 private:
  // Layout inside root_.
  std::string partialDir() const;
  std::string resumePath(size_t i) const;
  std::string downloadPath(size_t i) const;
  std::string markerPath(size_t i) const;
  std::string modelPath() const;
  std::string dictPath() const;
  bool hasMarker(size_t i) const;
  std::vector<bool> markers() const;
  int64_t doneBytes() const;
  int64_t totalBytes() const;
  bool ensureRoot() const;
  void sweepUnpackFolders() const;

  // Download steps, all on q_.
  void start(Progress progress, Done done);
  void next();
  void tryNextURL();
  void finish(Code code);
  void onProgress(uint64_t task, int64_t written);
  void onEnd(uint64_t task, TransferResult result);
  void place(size_t index, std::string file);
  void onPlaced(size_t index, Code code);
  void deleteAll();
  Code placeFile(size_t index, const std::string& file) const;

  const VoicevoxLibrary* library() const;

  // Speech, on synthQ_.
  Code loadIfNeeded();
  void release();

  const std::string root_;
  const bool defaultRoot_;
  const std::vector<ZundaPart> parts_;
  const std::optional<std::string> corePath_;
  const std::string caFile_;
  Transfer transfer_;
  std::function<std::optional<int64_t>(const std::string&)> freeSpace_;

  // Owned by q_.
  uint64_t task_ = 0;  // the running transfer, 0 when none
  uint64_t taskSerial_ = 0;
  std::shared_ptr<std::atomic<int>> stop_;
  int current_ = -1;
  size_t urlIndex_ = 0;
  Progress progress_;
  Done finished_;
  bool cancelled_ = false;
  bool removed_ = false;  // the folder is going away: nothing more is placed
  bool placing_ = false;
  std::vector<Done> removals_;  // waiting for a placement to end

  // Set once by library(), on whichever thread asks first.
  mutable std::once_flag libOnce_;
  mutable std::unique_ptr<VoicevoxLibrary> lib_;

  // Owned by synthQ_.
  const VoicevoxOnnxruntime* ort_ = nullptr;
  OpenJtalkRc* ojt_ = nullptr;
  VoicevoxSynthesizer* syn_ = nullptr;
  VoicevoxVoiceModelFile* model_ = nullptr;

  // Declared last: their threads end before the fields above go away.
  std::unique_ptr<SerialQueue> netQ_;
  std::unique_ptr<SerialQueue> placeQ_;
  std::unique_ptr<SerialQueue> synthQ_;
  std::unique_ptr<SerialQueue> q_;
};

}  // namespace qvn
