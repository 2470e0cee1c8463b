// velmar-io for the tests: the production helper's whole life (environment,
// capabilities, frames, guard, whole-disk and bridge checks) over the
// emulated drives of the built-in machine and its generated sysfs tree
// instead of the system's disks and /sys. Its emulated kernel
// lets the bridges' commands through only while this process really holds
// CAP_SYS_RAWIO.

#include "helper/helper_main.h"
#include "sim/scenario.h"
#include "tests/platform_linux/builtin_tree.h"
#include "tests/platform_linux/emulated_sg_io.h"

int main(int argc, char** argv) {
  sim::Machine machine = sim::BuiltinMachine();
  machine.Finalize();
  sysfstest::EmulatedSgIo sgIo;
  sysfstest::AttachInTreeOrder(sgIo, machine, true);
  sgIo.SetRawIo(sysfstest::EmulatedSgIo::RawIo::AsTheProcessHolds);
  sysfstest::SysfsTree tree;
  tree.UseKernelNumbers();
  sysfstest::AddBuiltinMachine(tree);
  return velmario::HelperMain(argc, argv, sgIo.Calls(), tree.Root());
}
