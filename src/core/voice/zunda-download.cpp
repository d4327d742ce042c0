// The download state machine. Everything here runs on the state queue q_.

#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "core/voice/disk-usage.h"
#include "core/voice/zunda-engine.h"
#include "core/voice/zunda-status.h"

namespace qvn {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxResumeRecord = 64 * 1024;

// The whole resume record, or none; never through a link.
std::optional<std::string> readRecord(const std::string& path) {
  return Files::read(path, {kMaxResumeRecord, false}).bytes;
}

}  // namespace

void ZundaEngine::download(Progress progress, Done done) {
  q_->async([this, progress = std::move(progress), done = std::move(done)]() mutable {
    start(std::move(progress), std::move(done));
  });
}

// finished_ doubles as the busy flag. Each refusal calls the new caller's done directly and
// returns before any field is set, so a second request cannot disturb the run in progress.
void ZundaEngine::start(Progress progress, Done done) {
  if (finished_) return done("busy");
  if (installed()) return done(std::nullopt);
  if (!ensureRoot()) return done("disk");
  // Unpack folders of a run that never came back (a crash) are of no use now.
  sweepUnpackFolders();
  const auto free = freeSpace_(root_);
  // When the free space cannot be read, the download goes ahead.
  if (free && *free < zundaNeedBytes(parts_, markers())) return done("space");
  progress_ = std::move(progress);
  finished_ = std::move(done);
  cancelled_ = false;
  removed_ = false;
  urlIndex_ = 0;
  next();
}

void ZundaEngine::sweepUnpackFolders() const {
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("unpack-", 0) != 0) continue;
    std::error_code rmec;
    fs::remove_all(it->path(), rmec);
  }
}

// Takes the first part without a marker, so parts installed by an earlier run are skipped. It is
// called again after each placed part and ends the run with success once all markers exist.
void ZundaEngine::next() {
  size_t index = parts_.size();
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (!hasMarker(i)) {
      index = i;
      break;
    }
  }
  if (index == parts_.size()) return finish(std::nullopt);
  // The address index belongs to one part. A retry of the same part keeps the index tryNextURL
  // advanced, while a new part starts from its first address.
  if (static_cast<int>(index) != current_) urlIndex_ = 0;
  current_ = static_cast<int>(index);
  const ZundaPart& part = parts_[index];

  TransferRequest req;
  req.file = downloadPath(index);
  req.maxBytes = part.bytes;
  req.caFile = caFile_;
  req.url = part.urls.at(urlIndex_);
  if (const auto text = readRecord(resumePath(index))) {
    std::error_code ec;
    // The record is removed before it is used, so it serves one attempt at most. If this transfer
    // is cut short too, onEnd writes a fresh one.
    fs::remove(resumePath(index), ec);
    const auto data = ResumeData::parse(*text);
    if (data && resumeUsable(*data, part, req.file)) {
      // The transfer continues from the address that served the first bytes, even if urlIndex_
      // points elsewhere.
      req.url = data->url;
      req.offset = data->bytes;
      req.validator = data->validator;
    } else {
      std::fprintf(stderr, "[qvn] 音声データの途中経過を使えないため最初から取得します\n");
    }
  }
  // Serials start at 1, leaving 0 to mean no transfer. Callbacks carry their id, so late ones from
  // an earlier transfer are dropped.
  const uint64_t id = ++taskSerial_;
  task_ = id;
  stop_ = std::make_shared<std::atomic<int>>(0);
  // The transfer may call back from any thread. Both callbacks hop to q_ before touching the
  // engine's state.
  transfer_(
      req, stop_, [this, id](int64_t written) { q_->async([this, id, written] { onProgress(id, written); }); },
      [this, id](TransferResult r) { q_->async([this, id, r = std::move(r)]() mutable { onEnd(id, std::move(r)); }); });
}

void ZundaEngine::onProgress(uint64_t task, int64_t written) {
  if (task != task_ || !progress_) return;
  const int64_t total = totalBytes();
  // Only parts with markers count as done, so `written` covers the current part alone. With the
  // 59,308,488-byte model installed and 10,000,000 bytes of the dictionary written, this reports
  // 69,308,488 of 82,955,331.
  progress_(std::min(doneBytes() + written, total), total);
}

void ZundaEngine::onEnd(uint64_t task, TransferResult r) {
  if (task != task_ || !finished_) return;
  // From here late progress is ignored, and cancel() no longer signals a transfer that has ended.
  task_ = 0;
  const size_t index = static_cast<size_t>(current_);
  std::error_code ec;
  // Tested before the outcomes below, so nothing is placed or recorded in a folder that is being
  // removed.
  if (removed_) return finish("cancelled");
  if (r.oversize) {
    // Longer than the part can be: not worth keeping, and never worth the disk.
    fs::remove(downloadPath(index), ec);
    return finish("verify");
  }
  if (r.completed) {
    // 200 is a whole body and 206 the rest of a resumed one. With another status the file holds no
    // part, so it is dropped and the next address is tried.
    if (r.status == 200 || r.status == 206) return place(index, downloadPath(index));
    fs::remove(downloadPath(index), ec);
    return tryNextURL();
  }
  // Comes before the plain cancel test, so a cancelled download also keeps its record and can
  // continue later.
  if (r.resume) {
    Files::writePrivate(resumePath(index), r.resume->toText());
    return finish(cancelled_ ? "cancelled" : "network");
  }
  if (cancelled_) return finish("cancelled");
  tryNextURL();
}

void ZundaEngine::tryNextURL() {
  if (current_ >= 0 && urlIndex_ + 1 < parts_[static_cast<size_t>(current_)].urls.size()) {
    ++urlIndex_;
    return next();
  }
  finish("network");
}

// Hashing and unpacking take long, so they run on placeQ_ while q_ keeps answering. placing_ makes
// remove() wait. The file is deleted whatever the outcome; after a rename into place there is
// nothing left to delete.
void ZundaEngine::place(size_t index, std::string file) {
  placing_ = true;
  placeQ_->async([this, index, file = std::move(file)] {
    Code code = placeFile(index, file);
    std::error_code ec;
    fs::remove(file, ec);
    q_->async([this, index, code = std::move(code)] { onPlaced(index, code); });
  });
}

// The marker is written only after the part is in place, so a marker stands for a finished
// installation. A cancel that arrives during placement still keeps the part, because cancelled_ is
// tested after the marker is written.
void ZundaEngine::onPlaced(size_t index, Code code) {
  placing_ = false;
  if (finished_) {
    if (removed_) {
      finish("cancelled");
    } else if (code) {
      finish(code);
    } else if (!Files::writePrivate(markerPath(index), "")) {
      // Without its marker the part would be fetched again on every request.
      finish("disk");
    } else if (cancelled_) {
      finish("cancelled");
    } else {
      next();
    }
  }
  if (!removals_.empty()) deleteAll();
}

// State is reset before done is called, so the callback runs once and finds the engine idle.
// Partial files go only on success; after a failure they stay for resuming.
void ZundaEngine::finish(Code code) {
  Done done = std::move(finished_);
  finished_ = nullptr;
  progress_ = nullptr;
  task_ = 0;
  current_ = -1;
  if (!code) {
    std::error_code ec;
    fs::remove_all(partialDir(), ec);
  }
  if (done) done(code);
}

// Only sets flags. The download's own done receives "cancelled" later, from onEnd or onPlaced.
void ZundaEngine::cancel() {
  q_->async([this] {
    if (!finished_) return;
    cancelled_ = true;
    if (task_ != 0 && stop_) stop_->store(static_cast<int>(TransferStop::keepResume));
  });
}

void ZundaEngine::remove(Done done) {
  unload(false);
  q_->async([this, done = std::move(done)]() mutable {
    if (finished_) {
      cancelled_ = true;
      removed_ = true;
      if (task_ != 0 && stop_) stop_->store(static_cast<int>(TransferStop::dropResume));
    }
    removals_.push_back(std::move(done));
    // A part being hashed or unpacked is let finish first; its outcome runs the deletion.
    if (!placing_) deleteAll();
  });
}

void ZundaEngine::deleteAll() {
  // The parent of root_ is deleted, not just root_. By default that is the whole voicevox folder,
  // so a custom root needs a parent that belongs to the engine alone.
  const fs::path base = fs::path(root_).parent_path();
  std::error_code ec;
  Code code;
  if (fs::exists(fs::symlink_status(base, ec))) {
    fs::remove_all(base, ec);
    if (ec) code = "disk";
  }
  // One deletion answers every waiting caller. The list is emptied before the callbacks run.
  std::vector<Done> waiting = std::move(removals_);
  removals_.clear();
  for (auto& done : waiting) done(code);
}

}  // namespace qvn
