// A second program writing to the history, for the tests: opens the store
// at URL, says "open", waits for a line on its standard input, then stores
// COUNT saves of SERIAL ("SERIAL-N" documents). With "stop" it says "inside"
// from within its first save's transaction and waits there for good, to be
// killed.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "history/history_store.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: history_writer URL SERIAL COUNT [stop]\n");
    return 2;
  }
  const std::string url = argv[1], serial = argv[2];
  const int count = std::atoi(argv[3]);
  const bool stop = argc > 4 && std::string(argv[4]) == "stop";
  std::string error;
  history::Failure failure;
  // The tests ask whether anything is lost, not how long a writer waits: a
  // busy machine may hold the other writer's transactions up for long.
  history::OpenOptions options;
  options.busyTimeoutMs = 60000;
  std::unique_ptr<history::Store> store = history::Open(url, error, failure, options);
  if (!store) {
    std::fprintf(stderr, "history_writer: %s\n", error.c_str());
    return 1;
  }
  if (stop)
    store->SetInsideTransaction([] {
      std::printf("inside\n");
      std::fflush(stdout);
      for (;;) pause();
    });
  std::printf("open\n");
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 1;
  for (int i = 0; i < count; ++i) {
    history::Save save;
    save.serial = serial;
    save.model = "writer";
    save.savedAt = "2026-12-18T07:00:00Z";
    save.trend.powerOnHours = i;
    if (!store->Insert(save, serial + "-" + std::to_string(i))) {
      std::fprintf(stderr, "history_writer: %s\n", store->Error().c_str());
      return 1;
    }
  }
  return 0;
}
