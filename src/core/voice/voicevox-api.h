// Our own C declarations of the speech library's functions that the engine calls,
// written from what the engine relies on; the option structures carry only the fields
// the engine touches or passes through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t VoicevoxResultCode;  // 0 = success
// The engine holds only pointers to these four types. Their layout stays inside the library, so
// objects are made and freed through its functions and never with new or delete.
typedef struct VoicevoxOnnxruntime VoicevoxOnnxruntime;
typedef struct OpenJtalkRc OpenJtalkRc;
typedef struct VoicevoxSynthesizer VoicevoxSynthesizer;
typedef struct VoicevoxVoiceModelFile VoicevoxVoiceModelFile;
typedef uint32_t VoicevoxStyleId;

// Passed by value to the library, like the other option structures below, so size and field order
// are part of the call itself. A field added, dropped or retyped here would corrupt the arguments
// without any compile error.
typedef struct VoicevoxLoadOnnxruntimeOptions {
  const char* filename;
} VoicevoxLoadOnnxruntimeOptions;

typedef struct VoicevoxInitializeOptions {
  int32_t acceleration_mode;
  uint16_t cpu_num_threads;
} VoicevoxInitializeOptions;

typedef struct VoicevoxLoadVoiceModelOptions {
  int32_t reserved;
} VoicevoxLoadVoiceModelOptions;

typedef struct VoicevoxTtsOptions {
  bool enable_interrogative_upspeak;
} VoicevoxTtsOptions;

// Each pointer type below is the library's symbol name plus `_fn`. VoicevoxLibrary::open fills
// them through dlsym, which knows nothing of signatures: a wrong parameter list still binds and
// only goes wrong when called.
typedef VoicevoxLoadOnnxruntimeOptions (*voicevox_make_default_load_onnxruntime_options_fn)(void);
typedef VoicevoxResultCode (*voicevox_onnxruntime_load_once_fn)(VoicevoxLoadOnnxruntimeOptions,
                                                                const VoicevoxOnnxruntime**);
// Functions that make an object return the result code and hand the object back through the last
// pointer.
typedef VoicevoxResultCode (*voicevox_open_jtalk_rc_new_fn)(const char*, OpenJtalkRc**);
typedef void (*voicevox_open_jtalk_rc_delete_fn)(OpenJtalkRc*);
typedef VoicevoxInitializeOptions (*voicevox_make_default_initialize_options_fn)(void);
typedef VoicevoxResultCode (*voicevox_synthesizer_new_fn)(const VoicevoxOnnxruntime*, const OpenJtalkRc*,
                                                          VoicevoxInitializeOptions, VoicevoxSynthesizer**);
typedef void (*voicevox_synthesizer_delete_fn)(VoicevoxSynthesizer*);
typedef VoicevoxResultCode (*voicevox_voice_model_file_open_fn)(const char*, VoicevoxVoiceModelFile**);
typedef void (*voicevox_voice_model_file_delete_fn)(VoicevoxVoiceModelFile*);
typedef VoicevoxLoadVoiceModelOptions (*voicevox_make_default_load_voice_model_options_fn)(void);
typedef VoicevoxResultCode (*voicevox_synthesizer_load_voice_model_fn)(const VoicevoxSynthesizer*,
                                                                       const VoicevoxVoiceModelFile*,
                                                                       VoicevoxLoadVoiceModelOptions);
typedef VoicevoxTtsOptions (*voicevox_make_default_tts_options_fn)(void);
// The last two pointers receive the WAV's length and its buffer. The library allocates that
// buffer, so it goes back through voicevox_wav_free, not free().
typedef VoicevoxResultCode (*voicevox_synthesizer_tts_fn)(const VoicevoxSynthesizer*, const char*, VoicevoxStyleId,
                                                          VoicevoxTtsOptions, uintptr_t*, uint8_t**);
typedef void (*voicevox_wav_free_fn)(uint8_t*);
typedef const char* (*voicevox_get_version_fn)(void);

}  // extern "C"
