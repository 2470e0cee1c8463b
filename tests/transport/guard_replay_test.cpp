// Every request velmar sends passes the read-only guard: a save pass (every
// report of every drive, the UART log and the bad blocks included) on the
// built-in machine and on the scan, hostile-text and large-drive scenarios,
// after which each request the machine recorded is held against the guard
// again, byte for byte.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/ssd_parameter.h"
#include "controller/drive_context.h"
#include "foundation/trace.h"
#include "reports/uart_log.h"
#include "sim/scenario.h"
#include "tests/reliability/save_run.h"
#include "transport/read_only_guard.h"
#include "transport/vendor_forms.h"

namespace {

// The reply sizes the guard allows are those velmar asks for at most: a page
// read fills at most the work buffer, the erase counts are two sectors per
// sector of a page (a byte), a UART chunk at most what the bridges carry.
static_assert(VendorReplyMaxSectors(kVendorSubReadPage) * 512 == kWorkBufferSize);
static_assert(VendorReplyMaxSectors(kVendorSubGetEraseCount) ==
              2 * static_cast<uint32_t>(static_cast<decltype(FlashSet::ucSectorsPerPage)>(~0u)));
static_assert(VendorReplyMaxSectors(kVendorSubGetUartLog) == uartlog::kMaxSectors);

struct ScenarioCase {
  const char* name;
  const char* file;          // null: the built-in machine
  bool everyVendorCommand;   // whether the pass sends every vendor command of the table
};

void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name; }

class GuardReplay : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(GuardReplay, EveryRequestOfASavePassIsAdmitted) {
  const ScenarioCase& c = GetParam();
  sim::Machine machine = c.file ? sim::LoadScenarioFile(std::string(VELMAR_SOURCE_DIR "/") + c.file)
                                : sim::BuiltinMachine();
  const reliability::SaveRun run = reliability::RunSave(std::move(machine), nullptr, c.name);
  EXPECT_FALSE(run.output.empty()) << run.messages;
  EXPECT_EQ(run.refused, 0u);
  EXPECT_EQ(run.trace.find("Read-only guard"), std::string::npos);
  ASSERT_FALSE(run.requests.empty());
  std::set<uint8_t> sent;  // the sub-opcodes of the header blocks sent
  for (size_t i = 0; i < run.requests.size(); ++i) {
    const sim::RecordedRequest& request = run.requests[i];
    const std::vector<uint8_t> cdb = request.Cdb();
    trace::Capture trace;
    EXPECT_TRUE(AdmitCommand(cdb.data(), request.cdbLength, request.dataIn,
                             request.dataIn ? nullptr : request.dataSent.data(), request.length))
        << "request " << i + 1 << " to " << request.path << ": " << trace.Text();
    const std::vector<uint8_t>& data = request.dataSent;
    if (!request.dataIn && data.size() == kVendorHeaderBlockSize && data[0] == kVendorHeaderMark0 &&
        data[1] == kVendorHeaderMark1) {
      sent.insert(data[kVendorSubOpcodeOffset]);
    }
  }
  EXPECT_FALSE(sent.empty()) << "the run reached no vendor exchange";
  if (c.everyVendorCommand) {
    std::set<uint8_t> every;
    for (const VendorReplyForm& form : kVendorReplyForms) every.insert(form.subOpcode);
    EXPECT_EQ(sent, every);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GuardReplay,
                         ::testing::Values(ScenarioCase{"builtin", nullptr, true},
                                           ScenarioCase{"scan16", "bench/scenarios/scan16.json", false},
                                           ScenarioCase{"hostile", "tests/fixtures/hostile_texts.json", false},
                                           ScenarioCase{"large", "bench/scenarios/large_drive.json", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
