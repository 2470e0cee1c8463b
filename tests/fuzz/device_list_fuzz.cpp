// A drive's row in the device list from its Identify Controller and Identify
// Namespace data, and the save folder name its serial number gives. Input:
// the two structures as chunks.

#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "reports/device_info.h"
#include "reports/report_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::Reader input(data, size);
  const std::vector<uint8_t> identify = input.Chunk(4096);
  const std::vector<uint8_t> identifyNamespace = input.Chunk(4096);
  const DeviceListCells cells = DeviceListRowCells(identify.data());
  CapacityCell(identifyNamespace.data());
  // Whatever the drive calls itself, its folder stays inside the chosen one.
  const std::string folder = reportfiles::FolderSafeSerial(cells.serialNumber);
  if (cells.serialNumber.size() > 20 || cells.model.size() > 40 || cells.firmware.size() > 8 ||
      folder.find_first_of("/\\") != std::string::npos || folder == "." || folder == "..")
    __builtin_trap();
  return 0;
}
