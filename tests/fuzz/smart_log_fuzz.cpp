// The SMART / health log and the vendor log in the layout a customize
// version selects. Input: a selector byte, then the two logs as chunks.

#include "tests/fuzz/fuzz_input.h"
#include "window/main_form_layout.h"
#include "window/smart_tab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kVersions[] = {"0003", "0031", "0101"};
  fuzzinput::Reader input(data, size);
  const char* version = kVersions[input.Byte() % 3];
  const std::vector<uint8_t> standard = input.Chunk(4096);
  const std::vector<uint8_t> vendor = input.Chunk(4096);
  static ui::MainFormLayout form;
  form.SmartInfoMemo.Clear();
  smartreport::ShowStandardLog(form, standard.data(), version);
  const int rows = smartreport::ShowVendorLog(form, vendor.data(), version);
  smartreport::GridSectionBody(form.StandardSmartInfoStringGrid, 23);
  smartreport::GridSectionBody(form.SmartStringGrid, rows);
  return 0;
}
