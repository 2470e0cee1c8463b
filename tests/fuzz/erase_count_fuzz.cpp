// The erase count report: the parameter area sets the geometry, then the
// erase count reply is shown unit by unit with the drive's bad unit marks.
// Input: the parameter area and the reply as chunks.

#include <algorithm>

#include "controller/ssd_parameter.h"
#include "platform/sim/sim_backend.h"
#include "tests/fuzz/fuzz_input.h"
#include "window/erase_count_tab.h"
#include "window/main_form_layout.h"

constexpr size_t kFuzzMaxCells = size_t{1} << 10;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A drive on a machine with no disk: its bad unit map is all the report reads of it.
  static simplatform::SimBackend backend{sim::Machine{}};
  static Drive target(0, backend);
  if (!target.HasBuffers()) return 0;
  fuzzinput::Reader input(data, size);
  uint16_t copies[2] = {};
  DriveContext drive(target);
  DecodeParameterArea(input.Chunk(4096).data(), drive, copies);
  const uint32_t sectors = 2u * drive.flashSet.ucSectorsPerPage;
  // The reply fills the start of the refresh's work buffer.
  static std::vector<uint8_t> buffer(kWorkBufferSize);
  std::fill(buffer.begin(), buffer.end(), 0);
  input.ChunkInto(buffer.data(), std::min<size_t>(buffer.size(), sectors * 512));
  static ui::MainFormLayout form;
  form.EraseCountMemo.Clear();
  // The table's limit is lowered from the 4 Mi cells of a real refresh: the
  // same cut, reached by more inputs, and each run stays quick.
  FillEraseCountMemo(form.EraseCountMemo, drive, buffer.data(), sectors, kFuzzMaxCells);
  return 0;
}
