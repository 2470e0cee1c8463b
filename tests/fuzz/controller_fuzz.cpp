// The controller's parameter area, info page, defect table pages and bad
// unit lists, with the geometry the parameter area sets feeding the rest.
// Input: the parameter area (a chunk), the info page (a chunk), one defect
// page chunk per kept channel, one bad unit list chunk per CE.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controller/bad_unit.h"
#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "platform/sim/sim_backend.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A drive on a machine with no disk: the analysis reads only what the
  // input puts in its buffers and lists.
  static simplatform::SimBackend backend{sim::Machine{}};
  static Drive instance(0, backend);
  if (!instance.HasBuffers()) return 0;
  fuzzinput::Reader input(data, size);

  uint16_t copies[2] = {};
  DriveContext drive(instance);
  FlashSet& flash = drive.flashSet;
  DecodeParameterArea(input.Chunk(4096).data(), drive, copies);
  const std::vector<uint8_t> info = input.Chunk(4096);
  std::memcpy(flash.szFlashModel, info.data() + 0x1E0, sizeof flash.szFlashModel);
  std::memcpy(flash.wInfoWords, info.data() + 0x320, sizeof flash.wInfoWords);

  GeometryGuard guard(flash);
  const size_t pageBytes = guard.PageBytes();
  const int channels = guard.Channels();
  // What a refresh does to the defect table buffer, for the slots in use.
  std::memset(instance.pDefectTable, 0, std::min(kTableBufferSize, channels * pageBytes));
  for (int m = 0; m < channels; ++m) {
    if (!guard.SlotFits(m)) continue;
    input.ChunkInto(instance.pDefectTable + m * pageBytes, pageBytes);
  }

  static std::vector<uint8_t> buffer(kWorkBufferSize);
  BadUnitCounters counters;
  int32_t totals[7];
  std::string text;
  AnalyseBadUnits(
      instance, guard, buffer.data(),
      [&](uint8_t, uint8_t* reply) {
        // A list the drive cannot give ends the analysis, as a failed read does.
        if (input.AtEnd()) return false;
        input.ChunkInto(reply, 64 * 512);
        return true;
      },
      counters, totals, text);
  return 0;
}
