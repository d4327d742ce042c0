// Loading the speech library and synthesising; everything here runs on synthQ_.
#include <cstring>

#include "base/chars.h"
#include "core/voice/zunda-engine.h"

namespace qvn {

namespace {

// The prefix names the step that failed and the number is the library's result code: "tts:" with 3
// gives "tts:3".
std::string failed(const char* prefix, VoicevoxResultCode rc) { return prefix + std::to_string(rc); }

}  // namespace

// The answer is given on synthQ_: nothing once the voice is loaded, else the error code from
// loadIfNeeded.
void ZundaEngine::prepare(Done done) {
  synthQ_->async([this, done = std::move(done)] { done(loadIfNeeded()); });
}

void ZundaEngine::unload(bool memory) {
  synthQ_->async([this, memory] {
    if (syn_ == nullptr) return;
    release();
    if (memory && onUnloaded) onUnloaded();
  });
}

void ZundaEngine::speak(std::string text, SpeakDone done) {
  std::string cut = Text::charPrefix(text, Zunda::maxChars);
  synthQ_->async([this, cut = std::move(cut), done = std::move(done)] {
    // A NUL would silently end the text at the C interface.
    if (cut.find('\0') != std::string::npos) return done(std::nullopt, "text");
    if (Code code = loadIfNeeded()) return done(std::nullopt, code);
    uintptr_t length = 0;
    uint8_t* wav = nullptr;
    const VoicevoxResultCode rc = lib_->tts(syn_, cut.c_str(), Zunda::styleId, lib_->makeTtsOptions(), &length, &wav);
    // A zero rc without a buffer counts as a failure too and is reported as "tts:0".
    if (rc != 0 || wav == nullptr) {
      if (wav != nullptr) lib_->wavFree(wav);
      return done(std::nullopt, failed("tts:", rc));
    }
    // The samples are copied before wavFree gives the library's buffer back.
    std::vector<uint8_t> bytes(wav, wav + length);
    lib_->wavFree(wav);
    done(std::move(bytes), std::nullopt);
  });
}

const VoicevoxLibrary* ZundaEngine::library() const {
  // The path is looked at once; without one, lib_ stays null and later calls return that same
  // null.
  std::call_once(libOnce_, [this] {
    if (corePath_ && !corePath_->empty()) lib_ = VoicevoxLibrary::open(*corePath_);
  });
  return lib_.get();
}

// A set syn_ means everything is loaded. The new objects stay in locals until the last step
// succeeds, so a failure leaves the members untouched and the next call starts again.
ZundaEngine::Code ZundaEngine::loadIfNeeded() {
  if (syn_ != nullptr) return std::nullopt;
  if (!supported()) return "unsupported";
  bool ready = false;
  // Waits on synthQ_ for q_, so work on q_ must not wait for synthQ_ in turn.
  q_->sync([&] { ready = installed(); });
  if (!ready) return "not_installed";
  // release() keeps ort_, so a reload after unload skips this step.
  if (ort_ == nullptr) {
    VoicevoxLoadOnnxruntimeOptions options = lib_->makeOrtOptions();
    options.filename = lib_->ortPath.c_str();
    const VoicevoxOnnxruntime* ort = nullptr;
    if (const auto rc = lib_->ortLoadOnce(options, &ort); rc != 0) return failed("load:ort:", rc);
    ort_ = ort;
  }
  OpenJtalkRc* dict = nullptr;
  if (const auto rc = lib_->dictNew(dictPath().c_str(), &dict); rc != 0) return failed("load:dict:", rc);
  VoicevoxSynthesizer* syn = nullptr;
  if (const auto rc = lib_->synthNew(ort_, dict, lib_->makeInitOptions(), &syn); rc != 0) {
    lib_->dictDelete(dict);
    return failed("load:synth:", rc);
  }
  VoicevoxVoiceModelFile* model = nullptr;
  auto rc = lib_->modelOpen(modelPath().c_str(), &model);
  // Skipped when the open failed; both steps share the "load:model:" prefix.
  if (rc == 0) rc = lib_->loadModel(syn, model, lib_->makeModelOptions());
  if (rc != 0) {
    if (model != nullptr) lib_->modelDelete(model);
    lib_->synthDelete(syn);
    lib_->dictDelete(dict);
    return failed("load:model:", rc);
  }
  ojt_ = dict;
  syn_ = syn;
  model_ = model;
  return std::nullopt;
}

// Clearing syn_ is what makes the next loadIfNeeded load again.
void ZundaEngine::release() {
  if (syn_ == nullptr) return;
  if (model_ != nullptr) lib_->modelDelete(model_);
  lib_->synthDelete(syn_);
  if (ojt_ != nullptr) lib_->dictDelete(ojt_);
  model_ = nullptr;
  syn_ = nullptr;
  ojt_ = nullptr;
}

}  // namespace qvn
