// A stand-in for the speech library: the same C functions, a valid WAV for any text, and
// a failure at any step on demand. QVN_STANDIN_FAIL="<step>=<result>[,...]" with the steps
// ort, dict, synth, model_open, model_load, tts, tts_empty.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/voice/voicevox-api.h"

// The tag is never read. What counts is the address of runtime, which voicevox_synthesizer_new
// compares with the pointer it is given.
struct VoicevoxOnnxruntime {
  int tag;
};
struct OpenJtalkRc {
  int tag;
};
struct VoicevoxSynthesizer {
  const VoicevoxOnnxruntime* ort;
};
struct VoicevoxVoiceModelFile {
  int tag;
};

namespace {

// Guards counts and lastText. The number of live objects is atomic and needs no lock.
std::mutex mutex;
std::map<std::string, int> counts;
// Dictionaries, synthesizers, model files and WAV buffers handed out and not yet given back. It
// returns to 0 when each one has been released once. The runtime is not counted, as it is a static
// object with no delete call.
std::atomic<int> live{0};
std::string lastText;
VoicevoxOnnxruntime runtime{1};
bool runtimeLoaded = false;

void count(const char* name) {
  std::lock_guard lock(mutex);
  ++counts[name];
}

// The result asked for this step, 0 when none.
int failure(const char* step) {
  // Read anew on each call, so a test can change the wanted failure between two steps.
  const char* asked = std::getenv("QVN_STANDIN_FAIL");
  if (asked == nullptr) return 0;
  const std::string s = asked;
  const std::string key = std::string(step) + "=";
  size_t at = 0;
  while ((at = s.find(key, at)) != std::string::npos) {
    // A match counts only at the start or after a comma. With "synth=7,tts=4" the step tts matches
    // at 8 and gives 4, while atoi for synth stops at the comma and gives 7. A value that is no
    // number gives 0, which means no failure.
    if (at == 0 || s[at - 1] == ',') return std::atoi(s.c_str() + at + key.size());
    at += key.size();
  }
  return 0;
}

bool exists(const std::string& path, bool folder) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
}

// WAV numbers are little-endian: 24000 is 0x5DC0 and is stored as C0 5D 00 00. Shifting makes this
// hold on any host.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int standin_count(const char* name) {
  std::lock_guard lock(mutex);
  // A name that was never counted gives 0. Steps are counted before they can fail, so failed
  // attempts are included.
  return counts[name];
}
__attribute__((visibility("default"))) int standin_live() { return live.load(); }
__attribute__((visibility("default"))) const char* standin_last_text() {
  std::lock_guard lock(mutex);
  // The lock covers only the taking of the pointer. The text behind it changes with the next
  // accepted tts call, so a caller should copy it before then.
  return lastText.c_str();
}

__attribute__((visibility("default"))) VoicevoxLoadOnnxruntimeOptions voicevox_make_default_load_onnxruntime_options(
    void) {
  // A bare file name, which voicevox_onnxruntime_load_once refuses because it wants a path
  // starting with a slash. The caller has to replace it.
  return {"libvoicevox_onnxruntime.so"};
}

__attribute__((visibility("default"))) VoicevoxResultCode voicevox_onnxruntime_load_once(
    VoicevoxLoadOnnxruntimeOptions options, const VoicevoxOnnxruntime** out) {
  count("ort");
  if (int rc = failure("ort")) return rc;
  // The runtime must be where the engine says it is.
  if (options.filename == nullptr || options.filename[0] != '/' || !exists(options.filename, false)) return 1;
  // Set only after the path check, and voicevox_synthesizer_new depends on it. Further calls
  // succeed as well and hand out the same object.
  runtimeLoaded = true;
  *out = &runtime;
  return 0;
}

__attribute__((visibility("default"))) VoicevoxResultCode voicevox_open_jtalk_rc_new(const char* dir,
                                                                                     OpenJtalkRc** out) {
  count("dict");
  if (int rc = failure("dict")) return rc;
  // Each step has its own result for bad input: 1 runtime, 5 dictionary, 7 synthesizer, 9 model
  // file, 11 model load, 13 speech. A test can thus tell from the number where the start-up
  // stopped.
  if (dir == nullptr || !exists(std::string(dir) + "/sys.dic", false)) return 5;
  *out = new OpenJtalkRc{2};
  ++live;
  return 0;
}

__attribute__((visibility("default"))) void voicevox_open_jtalk_rc_delete(OpenJtalkRc* rc) {
  count("dict_delete");
  delete rc;
  --live;
}

__attribute__((visibility("default"))) VoicevoxInitializeOptions voicevox_make_default_initialize_options(void) {
  return {0, 0};
}

__attribute__((visibility("default"))) VoicevoxResultCode voicevox_synthesizer_new(const VoicevoxOnnxruntime* ort,
                                                                                   const OpenJtalkRc* dict,
                                                                                   VoicevoxInitializeOptions,
                                                                                   VoicevoxSynthesizer** out) {
  count("synth");
  if (int rc = failure("synth")) return rc;
  // Enforces the order of calls: the runtime must be loaded and passed on unchanged, and a
  // dictionary must be there, before a synthesizer exists.
  if (ort != &runtime || !runtimeLoaded || dict == nullptr) return 7;
  *out = new VoicevoxSynthesizer{ort};
  ++live;
  return 0;
}

__attribute__((visibility("default"))) void voicevox_synthesizer_delete(VoicevoxSynthesizer* s) {
  count("synth_delete");
  delete s;
  --live;
}

__attribute__((visibility("default"))) VoicevoxResultCode voicevox_voice_model_file_open(const char* path,
                                                                                         VoicevoxVoiceModelFile** out) {
  count("model_open");
  if (int rc = failure("model_open")) return rc;
  if (path == nullptr || !exists(path, false)) return 9;
  *out = new VoicevoxVoiceModelFile{3};
  ++live;
  return 0;
}

__attribute__((visibility("default"))) void voicevox_voice_model_file_delete(VoicevoxVoiceModelFile* m) {
  count("model_delete");
  delete m;
  --live;
}

__attribute__((visibility("default"))) VoicevoxLoadVoiceModelOptions voicevox_make_default_load_voice_model_options(
    void) {
  return {0};
}

__attribute__((visibility("default"))) VoicevoxResultCode voicevox_synthesizer_load_voice_model(
    const VoicevoxSynthesizer* s, const VoicevoxVoiceModelFile* m, VoicevoxLoadVoiceModelOptions) {
  count("model_load");
  if (int rc = failure("model_load")) return rc;
  // Nothing of the model is kept, so its file object can be deleted right after the load.
  return s != nullptr && m != nullptr ? 0 : 11;
}

__attribute__((visibility("default"))) VoicevoxTtsOptions voicevox_make_default_tts_options(void) { return {true}; }

__attribute__((visibility("default"))) VoicevoxResultCode voicevox_synthesizer_tts(const VoicevoxSynthesizer* s,
                                                                                   const char* text,
                                                                                   VoicevoxStyleId style,
                                                                                   VoicevoxTtsOptions,
                                                                                   uintptr_t* length, uint8_t** wav) {
  count("tts");
  if (int rc = failure("tts")) return rc;
  // Style 3 is the only one accepted. A refused call leaves lastText as it was.
  if (s == nullptr || text == nullptr || style != 3) return 13;
  {
    // The text is stored before the tts_empty step, so a test can read it after an empty result
    // too.
    std::lock_guard lock(mutex);
    lastText = text;
  }
  // Reports success with no audio, so that callers can be tested against it. Nothing was
  // allocated, so live is not raised.
  if (failure("tts_empty") != 0) {
    *length = 0;
    *wav = nullptr;
    return 0;
  }
  // 16-bit mono PCM at 24 kHz, ten samples per input byte.
  const uint32_t data = static_cast<uint32_t>(std::strlen(text)) * 20;
  auto* p = static_cast<uint8_t*>(std::malloc(44 + data));
  std::memcpy(p, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 36 instead of 44; for "abc" it is 96.
  put32(p + 4, 36 + data);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  put32(p + 16, 16);
  put16(p + 20, 1);
  put16(p + 22, 1);
  put32(p + 24, 24000);
  // Bytes per second: 24000 samples of 2 bytes. It must be changed together with the rate and the
  // sample size around it.
  put32(p + 28, 48000);
  put16(p + 32, 2);
  put16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  put32(p + 40, data);
  // A fixed pattern of 0, 7, 14 and so on, wrapping at 256, so the same text gives the same bytes
  // each time.
  for (uint32_t i = 0; i < data; ++i) p[44 + i] = static_cast<uint8_t>(i * 7);
  *length = 44 + data;
  *wav = p;
  ++live;
  return 0;
}

__attribute__((visibility("default"))) const char* voicevox_get_version(void) { return STANDIN_VERSION; }

// Frees what voicevox_synthesizer_tts got from malloc, so both ends must keep to the same
// allocator.
__attribute__((visibility("default"))) void voicevox_wav_free(uint8_t* wav) {
  count("wav_free");
  std::free(wav);
  --live;
}

}  // extern "C"
