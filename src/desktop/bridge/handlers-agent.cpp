// Handlers of the agent tool commands.
#include "core/agent/folder-store.h"
#include "desktop/agent/folder-picker.h"
#include "desktop/agent/site-browser.h"
#include "desktop/bridge/handlers.h"

namespace qvn::Handlers {
namespace {

using Json = nlohmann::json;
using Respond = Bridge::Respond;

// The chooser captures only the window pointer, by value, because the folder store decides when to
// call it and this handler's locals may be gone by then. The store's answer, value or error,
// reaches the page through relay.
void pickFolder(Bridge& bridge, const Json&, Respond respond) {
  GtkWindow* window = bridge.services().window();
  bridge.services().folders().pick(
      [window](std::function<void(std::optional<std::string>)> done) { FolderPicker::choose(window, std::move(done)); },
      relay(std::move(respond)));
}

void folders(Bridge& bridge, const Json&, Respond respond) {
  respond(Bridge::Reply::ok(bridge.services().folders().list()));
}

// The reply's value stays empty and whatever forget() returns becomes its error, so an empty
// result answers the page without an error.
void forgetFolder(Bridge& bridge, const Json& args, Respond respond) {
  // The id is dereferenced without a test: the command's argument checks have already run in
  // dispatch, and a handler called with unchecked arguments would break here.
  respond(Bridge::Reply{std::nullopt, bridge.services().folders().forget(*Bridge::text(args, "id"))});
}

void listFolder(Bridge& bridge, const Json& args, Respond respond) {
  bridge.services().folders().listFiles(*Bridge::text(args, "id"), relay(std::move(respond)));
}

// Both texts must have passed the argument checks, as they are dereferenced unconditionally. The
// answer may come after this function returns, which is why respond is moved into the relay.
void readFile(Bridge& bridge, const Json& args, Respond respond) {
  bridge.services().folders().read(*Bridge::text(args, "id"), *Bridge::text(args, "path"), relay(std::move(respond)));
}

// Like readFile, but limited by begin and end. Both integers are required: intArg gives an
// optional that is dereferenced at once, so the command's checks must guarantee that each is
// present and an integer.
void readFileRange(Bridge& bridge, const Json& args, Respond respond) {
  bridge.services().folders().readRange(*Bridge::text(args, "id"), *Bridge::text(args, "path"),
                                        *Bridge::intArg(Bridge::member(args, "begin")),
                                        *Bridge::intArg(Bridge::member(args, "end")), relay(std::move(respond)));
}

// The reply waits for the callback. On success it carries the state as it is at that moment, not
// as it was when the command came in. The callback refers to the site browser directly, so that
// object has to outlive the opening.
void siteOpen(Bridge& bridge, const Json& args, Respond respond) {
  SiteBrowser& site = bridge.services().site();
  site.open(*Bridge::text(args, "url"), [&site, respond](std::optional<std::string> error) {
    if (error) respond(Bridge::Reply::fail(*error));
    else respond(Bridge::Reply::ok(site.state()));
  });
}

// The reader's value and error are both copied into the reply as they come, so neither hides the
// other if both are set.
void siteRead(Bridge& bridge, const Json& args, Respond respond) {
  bridge.services().site().read(Bridge::flag(args, "byUser"),
                                [respond](std::optional<Json> value, std::optional<std::string> error) {
                                  respond(Bridge::Reply{std::move(value), std::move(error)});
                                });
}

void siteState(Bridge& bridge, const Json&, Respond respond) {
  respond(Bridge::Reply::ok(bridge.services().site().state()));
}

// Answers as soon as stop() returns, with no value; a page that wants the resulting state asks for
// it with agent_site_state.
void siteStop(Bridge& bridge, const Json&, Respond respond) {
  bridge.services().site().stop();
  respond(Bridge::Reply::none());
}

// A false result from reload() is reported as an error that starts with "EMPTY:", meaning that no
// page is open.
void siteReload(Bridge& bridge, const Json&, Respond respond) {
  if (bridge.services().site().reload()) respond(Bridge::Reply::none());
  else respond(Bridge::Reply::fail("EMPTY: 開いているページがありません"));
}

// place() returns an error text or nothing, and is handed whatever object() makes of the "rect"
// argument.
void sitePlace(Bridge& bridge, const Json& args, Respond respond) {
  if (auto error = bridge.services().site().place(Bridge::object(args, "rect"))) respond(Bridge::Reply::fail(*error));
  else respond(Bridge::Reply::none());
}

void siteHide(Bridge& bridge, const Json&, Respond respond) {
  bridge.services().site().hide();
  respond(Bridge::Reply::none());
}

// The reply is sent from the callback, when the removal has ended. A false result is still a
// successful reply whose value is false, so the page has to look at the value and not just for an
// error.
void siteForgetLogins(Bridge& bridge, const Json&, Respond respond) {
  bridge.services().site().forgetLogins([respond](bool removed) { respond(Bridge::Reply::ok(removed)); });
}

}  // namespace

// The list is built on the first call and kept for the life of the process, so the returned
// reference stays valid. A new command needs its row here as well as its function above.
const List& agent() {
  static const List list = {
      {"agent_pick_folder", &pickFolder},     {"agent_folders", &folders},
      {"agent_forget_folder", &forgetFolder}, {"agent_list_folder", &listFolder},
      {"agent_read_file", &readFile},         {"agent_read_file_range", &readFileRange},
      {"agent_site_open", &siteOpen},         {"agent_site_read", &siteRead},
      {"agent_site_state", &siteState},       {"agent_site_stop", &siteStop},
      {"agent_site_reload", &siteReload},     {"agent_site_place", &sitePlace},
      {"agent_site_hide", &siteHide},         {"agent_site_forget_logins", &siteForgetLogins},
  };
  return list;
}

}  // namespace qvn::Handlers
