/*
 * Carries callback addresses from a command line to one stored function. The forward function
 * picks them from the arguments and opens them on the application, whose "open" signal runs
 * onOpen; that checks the scheme again, as files can be opened by other ways too.
 */
#include "desktop/signin/callback-open.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "core/rules/constants.h"

namespace qvn::CallbackOpen {
namespace {

bool callbackScheme(const std::string& uri) {
  // The colon is part of the prefix: with a scheme "abc", "ABC:x" matches and "abcd:x" does not.
  const std::string prefix = Rules::scheme + ":";
  return uri.size() >= prefix.size() && Text::equalsIgnoringAsciiCase(uri.substr(0, prefix.size()), prefix);
}

using Opened = std::function<void(const std::string&)>;

void onOpen(GApplication*, GFile** files, gint n, gchar*, gpointer opened) {
  for (gint i = 0; i < n; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    std::string text = uri ? uri : "";
    g_free(uri);
    if (callbackScheme(text)) (*static_cast<Opened*>(opened))(text);
  }
}

}  // namespace

void install(GApplication* app, Opened opened) {
  // Added to the flags already set; GApplication refuses to open files without it.
  g_application_set_flags(app, GApplicationFlags(g_application_get_flags(app) | G_APPLICATION_HANDLES_OPEN));
  g_signal_connect_data(
      app, "open", G_CALLBACK(onOpen), new Opened(std::move(opened)),
      [](gpointer p, GClosure*) { delete static_cast<Opened*>(p); }, GConnectFlags(0));
}

bool forward(GApplication* app, GApplicationCommandLine* cmdline) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<GFile*> files;
  // Starts at 1, past the program's name.
  for (int i = 1; i < argc; ++i)
    if (callbackScheme(argv[i])) files.push_back(g_file_new_for_uri(argv[i]));
  g_strfreev(argv);
  if (files.empty()) return false;
  g_application_open(app, files.data(), static_cast<gint>(files.size()), "");
  for (GFile* f : files) g_object_unref(f);
  return true;
}

}  // namespace qvn::CallbackOpen
