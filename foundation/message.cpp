/*
 * Keeps one process-wide handler that ShowMessageBox calls, falling back to standard error while
 * none is installed.
 */
#include "foundation/message.h"

#include <cstdio>
#include <utility>

namespace {
MessageBoxHandler g_handler;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(g_handler, std::move(handler));
}

void ShowMessageBox(const std::string& text) {
  if (g_handler) {
    g_handler(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}
