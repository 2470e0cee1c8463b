// The SSD and flash report: the parameter area sets the geometry, then the
// setting and flash lines are made from Identify Namespace data, a PSID
// reply, page 41 of the code block and a flash ID reply per channel and bank.
// Input: those as chunks, in that order.

#include "controller/geometry.h"
#include "controller/ssd_parameter.h"
#include "platform/sim/sim_backend.h"
#include "tests/fuzz/fuzz_input.h"
#include "window/main_form_layout.h"
#include "window/ssd_tab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A drive on a machine with no disk: only its geometry is read here.
  static simplatform::SimBackend backend{sim::Machine{}};
  static Drive target(0, backend);
  if (!target.HasBuffers()) return 0;
  fuzzinput::Reader input(data, size);
  uint16_t copies[2] = {};
  DriveContext drive(target);
  DecodeParameterArea(input.Chunk(4096).data(), drive, copies);

  ssdreport::DriveTexts texts;
  ssdreport::DecodeNamespace(input.Chunk(4096).data(), texts);
  texts.psid = ssdreport::BoundedText(input.Chunk(512).data(), 32);
  const std::vector<uint8_t> page41 = input.Chunk(0x400);
  texts.fullFirmwareName = ssdreport::BoundedText(page41.data() + 0x380, 16);

  static ui::MainFormLayout form;
  form.SSDSettingMemo.Clear();
  form.FlashInfoMemo.Clear();
  GeometryGuard guard(drive.flashSet);
  ssdreport::AddSettingLines(form.SSDSettingMemo, texts, drive, guard);
  ssdreport::AddFlashLines(form.FlashInfoMemo, drive.flashSet);
  for (int c = 0; c < guard.Channels(); ++c)
    for (int b = 0; b < guard.MapBanks(); ++b) ssdreport::FlashIdLine(input.Chunk(512).data());
  return 0;
}
