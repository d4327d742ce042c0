// The GTK dialogs of the AI assistants: consent to run Claude Code, and the
// entry of a provider key. Modal on the main window when there is one.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "core/assistants/own-keys.h"

namespace qvn::AssistantDialogs {

// Answers true only for "使う"; closing the dialog counts as "使わない".
void askConsent(GtkWindow* parent, std::function<void(bool)> done);

// Answers the button and the fields' texts; closing the dialog counts as "やめる".
void askKey(GtkWindow* parent, const OwnKeys::Prompt& prompt, std::function<void(OwnKeys::Choice)> done);

}  // namespace qvn::AssistantDialogs
