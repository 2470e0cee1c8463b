#pragma once
// Message boxes with the system's fixed texts. Lower layers show them through
// this hook; the window installs its own, the CLI prints them to standard error.

#include <functional>
#include <string>

using MessageBoxHandler = std::function<void(const std::string& text)>;

// Installs the handler and returns the previous one (an empty handler restores
// the default, which writes the text and a line end to standard error).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows the text and returns when the user has dismissed it.
void ShowMessageBox(const std::string& text);
