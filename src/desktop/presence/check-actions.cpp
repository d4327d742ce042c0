/*
 * Keeps three stateful actions on the application, whose states are what the menu items draw as
 * check marks. One shared handler turns an activation into a menu identifier and hands it to the
 * dispatcher. It leaves the state alone, so a mark moves only when show() brings the new state.
 * install() has to come first, since show() passes over actions it cannot find.
 */
#include "desktop/presence/check-actions.h"

#include <memory>

namespace qvn::CheckActions {
namespace {

using Dispatch = std::function<void(const std::string&)>;

void onActivate(GSimpleAction* action, GVariant* param, gpointer data) {
  const Dispatch& dispatch = *static_cast<Dispatch*>(data);
  std::string name = g_action_get_name(G_ACTION(action));
  // The chosen hours travel as the action's parameter: 3 is dispatched as "remind-menu-3".
  if (name == remind && param) dispatch(std::string(remind) + "-" + std::to_string(g_variant_get_int64(param)));
  else if (name == autostart || name == mini) dispatch(name);
}

GSimpleAction* lookup(GtkApplication* app, const char* name) {
  GAction* a = app ? g_action_map_lookup_action(G_ACTION_MAP(app), name) : nullptr;
  return a ? G_SIMPLE_ACTION(a) : nullptr;
}

}  // namespace

void install(GtkApplication* app, const State& state, Dispatch dispatch) {
  if (!app) return;
  struct Stateful {
    const char* name;
    const GVariantType* param;
    GVariant* state;
  };
  // The new variants are floating; g_simple_action_new_stateful takes them over, so none is
  // released here.
  const Stateful actions[] = {
      {remind, G_VARIANT_TYPE_INT64, g_variant_new_int64(state.reminderHours)},
      {autostart, nullptr, g_variant_new_boolean(state.autostart)},
      {mini, nullptr, g_variant_new_boolean(state.mini)},
  };
  for (const auto& s : actions) {
    GSimpleAction* a = g_simple_action_new_stateful(s.name, s.param, s.state);
    // Each action owns its own copy of the dispatcher, deleted by the destroy notify when the
    // handler goes.
    g_signal_connect_data(
        a, "activate", G_CALLBACK(onActivate), new Dispatch(dispatch),
        [](gpointer p, GClosure*) { delete static_cast<Dispatch*>(p); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(a));
    g_object_unref(a);
  }
  const char* miniKeys[] = {"<Control><Shift>m", nullptr};
  gtk_application_set_accels_for_action(app, (std::string("app.") + mini).c_str(), miniKeys);
}

void show(GtkApplication* app, const State& state) {
  if (GSimpleAction* a = lookup(app, remind)) g_simple_action_set_state(a, g_variant_new_int64(state.reminderHours));
  if (GSimpleAction* a = lookup(app, autostart)) g_simple_action_set_state(a, g_variant_new_boolean(state.autostart));
  if (GSimpleAction* a = lookup(app, mini)) g_simple_action_set_state(a, g_variant_new_boolean(state.mini));
}

}  // namespace qvn::CheckActions
