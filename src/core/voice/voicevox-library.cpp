/*
 * Finds the speech library on disk and turns it into a filled table of function pointers. The
 * candidate paths are tried in order, the first regular file wins, and opening it checks the
 * release before the other functions are looked up. A caller gets either a table with every
 * pointer set or null, so the null check on the result is the only one needed.
 */
#include "core/voice/voicevox-library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "base/config.h"

namespace qvn {

namespace {

// stat follows links, so a link to a regular file counts. A folder, a dangling link or an
// unreadable path gives false.
bool regularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Fn is deduced from the slot, so the cast always matches the type the field was declared with. A
// missing symbol leaves the slot null and returns false.
template <typename Fn>
bool bind(void* handle, Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(::dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace

std::vector<std::string> VoicevoxLibrary::places() {
  std::vector<std::string> out;
  if (!Config::isRelease) {
    // A relative value is ignored, since it would depend on the working directory.
    if (auto p = Config::env("QVN_VOICEVOX_CORE"); p && std::filesystem::path(*p).is_absolute()) out.push_back(*p);
  }
  out.push_back((Config::voicevoxDir() / coreFile).string());
  out.push_back((Config::dataDir() / "voicevox-core" / coreFile).string());
  return out;
}

std::optional<std::string> VoicevoxLibrary::locate() {
  for (const auto& p : places()) {
    if (regularFile(p)) return p;
  }
  return std::nullopt;
}

std::unique_ptr<VoicevoxLibrary> VoicevoxLibrary::open(const std::string& path) {
  // dlopen searches the system's library folders for a name without a slash, so only an absolute
  // path guarantees which file is loaded.
  if (!std::filesystem::path(path).is_absolute()) return nullptr;
  // The constructor is private, which std::make_unique cannot reach; hence the plain new.
  std::unique_ptr<VoicevoxLibrary> lib(new VoicevoxLibrary());
  lib->path = path;
  // With path /a/b/libvoicevox_core.so this gives /a/b/libvoicevox_onnxruntime.so.1.23.2; whether
  // that file exists is not checked here.
  lib->ortPath = (std::filesystem::path(path).parent_path() / ortFile).string();
  // RTLD_NOW makes unresolved functions fail here instead of at a later call, and RTLD_LOCAL keeps
  // the library's symbols out of later lookups by other libraries.
  lib->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib->handle == nullptr) {
    std::fprintf(stderr, "[qvn] 音声ライブラリを開けません: %s\n", ::dlerror());
    return nullptr;
  }
  void* h = lib->handle;
  // A later release may change a structure and keep the names: only the
  // releases our declarations were written for are used.
  voicevox_get_version_fn version = nullptr;
  if (!bind(h, version, "voicevox_get_version")) {
    std::fprintf(stderr, "[qvn] 音声ライブラリの版がわかりません\n");
    return nullptr;
  }
  const char* found = version();
  // rfind with position 0 tests only the start of the string. The prefix ends in a dot, so
  // "0.17.1" passes while "0.170.0" and "10.17.0" are refused.
  if (found == nullptr || std::string_view(found).rfind(releasePrefix, 0) != 0) {
    std::fprintf(stderr, "[qvn] 音声ライブラリの版 %s には対応していません (VOICEVOX core 0.17 が要ります)\n",
                 found ? found : "(なし)");
    return nullptr;
  }
  // The chain stops at the first missing function. The half-filled table is then dropped with lib
  // and never reaches a caller.
  bool ok = bind(h, lib->makeOrtOptions, "voicevox_make_default_load_onnxruntime_options") &&
            bind(h, lib->ortLoadOnce, "voicevox_onnxruntime_load_once") &&
            bind(h, lib->dictNew, "voicevox_open_jtalk_rc_new") &&
            bind(h, lib->dictDelete, "voicevox_open_jtalk_rc_delete") &&
            bind(h, lib->makeInitOptions, "voicevox_make_default_initialize_options") &&
            bind(h, lib->synthNew, "voicevox_synthesizer_new") &&
            bind(h, lib->synthDelete, "voicevox_synthesizer_delete") &&
            bind(h, lib->modelOpen, "voicevox_voice_model_file_open") &&
            bind(h, lib->modelDelete, "voicevox_voice_model_file_delete") &&
            bind(h, lib->makeModelOptions, "voicevox_make_default_load_voice_model_options") &&
            bind(h, lib->loadModel, "voicevox_synthesizer_load_voice_model") &&
            bind(h, lib->makeTtsOptions, "voicevox_make_default_tts_options") &&
            bind(h, lib->tts, "voicevox_synthesizer_tts") && bind(h, lib->wavFree, "voicevox_wav_free");
  if (!ok) {
    std::fprintf(stderr, "[qvn] 音声ライブラリに必要な関数がありません\n");
    return nullptr;
  }
  return lib;
}

VoicevoxLibrary::~VoicevoxLibrary() {
  // The runtime stays loaded for the life of the process, so the library is never closed.
}

}  // namespace qvn
