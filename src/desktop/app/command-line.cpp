#include "desktop/app/command-line.h"

#include <cstdio>

#include "base/config.h"
#include "desktop/shell/capture-sender.h"

namespace qvn::CommandLine {
namespace {

const GOptionEntry kOptions[] = {
    {"hidden", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr, "窓を出さずに起動する", nullptr},
    {"capture", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
     "選んだ文（または標準入力）を動いているクオルバニ問題集に送る", nullptr},
    {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr, "名前と版を出して終わる", nullptr},
    // Taken by main() before the toolkit starts; listed so that --help names it.
    {"selftest", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr, "単体の自己点検を行い、結果を JSON で出して終わる",
     nullptr},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};

gint onLocalOptions(GApplication* app, GVariantDict* options, gpointer) {
  // main() takes "--selftest" as it stands; GLib also reads forms such as
  // "--selftest=1" as the option, which must not launch the application.
  if (g_variant_dict_contains(options, "selftest")) {
    std::fprintf(stderr, "--selftest は値を付けずに指定してください\n");
    return 1;
  }
  if (g_variant_dict_contains(options, "capture")) return CaptureSender::run(app);
  if (g_variant_dict_contains(options, "version")) {
    std::printf("クオルバニ問題集 %s\n", Config::version);
    return 0;
  }
  return -1;  // go on: register and run
}

}  // namespace

void install(GApplication* app) {
  g_application_add_main_option_entries(app, kOptions);
  g_application_set_option_context_summary(
      app, "クオルバニ問題集のデスクトップアプリ。窓を閉じても動き続け、メニューの「終了」か Ctrl+Q で終わります。");
  g_signal_connect(app, "handle-local-options", G_CALLBACK(onLocalOptions), nullptr);
}

bool hidden(GApplicationCommandLine* cmdline) {
  return g_variant_dict_contains(g_application_command_line_get_options_dict(cmdline), "hidden");
}

}  // namespace qvn::CommandLine
