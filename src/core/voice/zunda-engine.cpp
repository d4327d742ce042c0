/*
 * Builds and tears down the engine, maps parts to paths and answers status requests. What is
 * installed is not kept in memory: each part has an empty marker file in the root folder, and
 * every check reads those files again. Four serial queues split the work into network, placement,
 * speech and state, and the first two report back to the state queue. That dependency sets the
 * order in which the destructor ends them.
 */
#include "core/voice/zunda-engine.h"

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/config.h"
#include "core/voice/disk-usage.h"
#include "core/voice/zunda-status.h"

namespace qvn {

namespace fs = std::filesystem;

namespace {

fs::path baseFolder() { return Config::dataDir() / "voicevox"; }

// Only the current version's folder stays; anything else there is an older install.
void dropOtherVersions() {
  std::error_code ec;
  for (fs::directory_iterator it(baseFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == Zunda::modelVersion) continue;
    std::error_code rmec;
    fs::remove_all(it->path(), rmec);
  }
}

}  // namespace

ZundaEngine& ZundaEngine::shared() {
  // Lives to the end of the process.
  static ZundaEngine* engine = new ZundaEngine(Options{});
  return *engine;
}

// An empty corePath still counts as given, so no lookup happens for it. The library is only
// located here; opening waits for the first library() call.
ZundaEngine::ZundaEngine(Options options)
    : root_(options.root ? *options.root : (baseFolder() / Zunda::modelVersion).string()),
      defaultRoot_(!options.root),
      parts_(std::move(options.parts)),
      corePath_(options.corePath ? options.corePath : VoicevoxLibrary::locate()),
      caFile_(std::move(options.caFile)),
      transfer_(std::move(options.transfer)),
      freeSpace_(options.freeSpace ? std::move(options.freeSpace) : freeBytes),
      netQ_(std::make_unique<SerialQueue>("qvn.zunda.net")),
      placeQ_(std::make_unique<SerialQueue>("qvn.zunda.place")),
      synthQ_(std::make_unique<SerialQueue>("qvn.zunda.synth")),
      q_(std::make_unique<SerialQueue>("qvn.zunda.state")) {
  if (!transfer_) {
    transfer_ = [this](const TransferRequest& req, std::shared_ptr<std::atomic<int>> stop,
                       std::function<void(int64_t)> progress, std::function<void(TransferResult)> end) {
      // runTransfer occupies the network worker until it ends, so transfers run one after another.
      // The captured shared pointer keeps the stop flag alive that long.
      netQ_->async([req, stop, progress, end] { end(runTransfer(req, *stop, progress)); });
    };
  }
  // A custom root lies outside the rule of one folder per version, so nothing beside it is
  // cleared.
  if (defaultRoot_) dropOtherVersions();
}

ZundaEngine::~ZundaEngine() {
  // Stopping the transfer keeps the wait for the network worker short. With finished_ empty, an
  // onEnd or onPlaced still to come does not start another part.
  q_->sync([this] {
    if (stop_) stop_->store(static_cast<int>(TransferStop::dropResume));
    finished_ = nullptr;
    progress_ = nullptr;
  });
  // Jobs on these two queues post their results to q_, so they must end while q_ still exists.
  netQ_.reset();
  placeQ_.reset();
  // Speech jobs may still read the installed state through q_.
  synthQ_->sync([this] { release(); });
  synthQ_.reset();
  q_.reset();
}

std::string ZundaEngine::partialDir() const { return root_ + "/partial"; }
std::string ZundaEngine::resumePath(size_t i) const { return partialDir() + "/" + parts_[i].name + ".resume"; }
std::string ZundaEngine::downloadPath(size_t i) const { return partialDir() + "/" + parts_[i].name + ".download"; }
std::string ZundaEngine::markerPath(size_t i) const { return root_ + "/.done-" + parts_[i].name; }
std::string ZundaEngine::modelPath() const { return root_ + "/0.vvm"; }
std::string ZundaEngine::dictPath() const { return root_ + "/" + Zunda::dictName; }

// lstat does not follow links, so a link in the marker's place does not count as installed.
bool ZundaEngine::hasMarker(size_t i) const {
  struct stat st {};
  return ::lstat(markerPath(i).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<bool> ZundaEngine::markers() const {
  std::vector<bool> out;
  for (size_t i = 0; i < parts_.size(); ++i) out.push_back(hasMarker(i));
  return out;
}

bool ZundaEngine::installed() const {
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (!hasMarker(i)) return false;
  }
  return true;
}

int64_t ZundaEngine::totalBytes() const {
  int64_t sum = 0;
  for (const auto& p : parts_) sum += p.bytes;
  return sum;
}

// Counts whole installed parts only; bytes of a part still downloading are added by onProgress.
int64_t ZundaEngine::doneBytes() const {
  int64_t sum = 0;
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (hasMarker(i)) sum += parts_[i].bytes;
  }
  return sum;
}

bool ZundaEngine::ensureRoot() const {
  std::error_code ec;
  // partialDir() lies inside root_, so this makes both. Existing folders are no error.
  fs::create_directories(partialDir(), ec);
  return !ec && fs::is_directory(partialDir(), ec);
}

void ZundaEngine::status(std::function<void(nlohmann::json)> done) {
  // Running on q_ keeps the markers and the busy flag from changing between the reads.
  q_->async([this, done = std::move(done)] {
    ZundaDiskState disk;
    disk.markers = markers();
    std::error_code ec;
    fs::directory_iterator it(partialDir(), ec);
    // An iterator that differs from the end one has found at least one entry. A missing folder
    // sets ec and counts as empty.
    disk.partialEntries = !ec && it != fs::directory_iterator();
    if (fs::exists(root_, ec)) disk.diskBytes = diskBytes(root_);
    disk.freeBytes = freeSpace_(root_);
    done(zundaStatus(parts_, disk, static_cast<bool>(finished_), supported()));
  });
}

}  // namespace qvn
