/*
 * Saves settings to a file in the run's folder and loads them back, then replaces that file with a
 * partial one, so the check of the saved text has to come before the overwrite.
 */
#include "selfcheck/groups-settings.h"

#include "base/files.h"
#include "core/settings/settings.h"

namespace qvn::SelfTest {

void groupSettings(Run& run) {
  const char* g = "settings";
  auto file = run.folder / "settings.json";
  Settings s;
  s.reminderHours = 3;
  run.check(g, "save", "true", tf(s.save(file)));
  run.check(g, "reload", "3", std::to_string(Settings::load(file).reminderHours));

  const std::string text = Files::readAll(file).value_or("");
  run.check(g, "snake_case key", "true", tf(text.find("\"reminder_hours\"") != std::string::npos));

  // Both quiet-hour keys are left out, so 22 and 8 in the expected text must come from the
  // defaults, while 1 comes from the file.
  Files::writePrivate(file, R"({"reminder_hours": 1, "hotkey": ""})");
  std::string fields = std::to_string(Settings::load(file).reminderHours) + "/" +
                       std::to_string(Settings::load(file).quietFrom) + "/" +
                       std::to_string(Settings::load(file).quietTo) + "/" + Settings::load(file).hotkey;
  run.check(g, "partial file uses defaults", "1/22/8/", fields);
}

}  // namespace qvn::SelfTest
