// Writes the sysfs tree equivalent to the simulated built-in machine into the
// folder given, for running velmar-cli against it.

#include <cstdio>

#include "tests/platform_linux/builtin_tree.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sysfs_tree FOLDER\n");
    return 2;
  }
  sysfstest::SysfsTree tree(argv[1]);
  sysfstest::AddBuiltinMachine(tree);
  return 0;
}
