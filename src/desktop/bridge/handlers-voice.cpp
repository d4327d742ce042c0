// Handlers of the voice engine commands. The engine answers on its own queues; every
// reply and page event hops back to the main thread first.
#include <glib.h>

#include "base/main-hop.h"
#include "desktop/bridge/handlers.h"
#include "core/voice/progress-throttle.h"
#include "core/voice/zunda-engine.h"

namespace qvn::Handlers {
namespace {

using Json = nlohmann::json;
using Reply = Bridge::Reply;
using Respond = Bridge::Respond;
using Code = ZundaEngine::Code;

ZundaEngine& engine() { return ZundaEngine::shared(); }

std::string zundaError(const std::string& code) { return "ZUNDA: " + code; }

// No value on success, else the engine's code.
ZundaEngine::Done nothingOrCode(Respond respond) {
  // The engine calls this on its own queue. The inner lambda takes copies of respond and code,
  // because it runs later on the main thread, after this call has ended.
  return [respond = std::move(respond)](Code code) {
    toMain([respond, code] { respond(code ? Reply::fail(zundaError(*code)) : Reply::none()); });
  };
}

void status(Bridge&, const Json&, Respond respond) {
  engine().status([respond](Json s) { toMain([respond, s = std::move(s)] { respond(Reply::ok(s)); }); });
}

void download(Bridge& bridge, const Json&, Respond respond) {
  // Both receivers run on the engine's state queue, one at a time.
  auto throttle = std::make_shared<ProgressThrottle>();
  // A plain pointer into the bridge, which owns the services. It may be used only after the token
  // has been tested, since a download can outlast the bridge.
  const BridgeServices* services = &bridge.services();
  const auto alive = bridge.token();
  engine().download(
      [throttle, services, alive](int64_t done, int64_t total) {
        // Tested before the hop, so a progress step that the throttle drops costs the main loop
        // nothing.
        if (!throttle->pass(done, total)) return;
        toMain([services, alive, done, total] {
          // Tested here and not before the hop: the bridge could go away between posting this work
          // and running it.
          if (!alive) return;
          services->emitZunda("qvn-zunda-progress", Json{{"done", done}, {"total", total}});
        });
      },
      [respond](Code code) {
        // Success answers true, unlike remove and prepare, whose success carries no value.
        toMain([respond, code] { respond(code ? Reply::fail(zundaError(*code)) : Reply::ok(true)); });
      });
}

// Replies as soon as cancel() returns. The end of a download is reported separately, through the
// respond of the download command.
void cancel(Bridge&, const Json&, Respond respond) {
  engine().cancel();
  respond(Reply::none());
}

void remove(Bridge&, const Json&, Respond respond) { engine().remove(nothingOrCode(std::move(respond))); }

void prepare(Bridge&, const Json&, Respond respond) { engine().prepare(nothingOrCode(std::move(respond))); }

void release(Bridge&, const Json&, Respond respond) {
  engine().unload(false);
  respond(Reply::none());
}

// The sound is turned into base64 before the hop, so the main thread is not held up by encoding.
// Three bytes become four characters: 300 bytes of sound make a text of 400.
void speak(Bridge&, const Json& args, Respond respond) {
  engine().speak(*Bridge::text(args, "text"), [respond](ZundaEngine::Wav wav, Code code) {
    std::optional<std::string> b64;
    if (wav) {
      // g_base64_encode returns a string that the caller owns; it is copied into b64 and then
      // freed.
      gchar* text = g_base64_encode(wav->data(), wav->size());
      b64 = text;
      g_free(text);
    }
    toMain([respond, b64 = std::move(b64), code] {
      // Value and error are filled independently, so a result with neither gives an empty reply.
      Reply r;
      if (b64) r.value = *b64;
      if (code) r.error = zundaError(*code);
      respond(r);
    });
  });
}

}  // namespace

const List& voice() {
  static const List list = {
      {"zunda_status", &status},   {"zunda_download", &download}, {"zunda_cancel", &cancel}, {"zunda_remove", &remove},
      {"zunda_prepare", &prepare}, {"zunda_release", &release},   {"zunda_speak", &speak},
  };
  return list;
}

}  // namespace qvn::Handlers
