// Writes the fuzzers' seed inputs from the drives of the built-in scenario:
//   velmar-fuzz-seeds DIR   (one folder per fuzzer under DIR)
// Run it again after a change to the scenario or to an input layout.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/helper_protocol.h"
#include "sim/controller_ram.h"
#include "sim/flash_pages.h"
#include "sim/machine.h"
#include "sim/nvme_controller.h"
#include "sim/scenario.h"
#include "sim/vendor_replies.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace fs = std::filesystem;

// Makes the folder on first use. An existing seed of the same name is overwritten, so a second run
// replaces the earlier files rather than adding to them.
void Write(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Appends one length-bounded piece in the framing of fuzz_input.h. Targets read their chunks by
// position, so the order of the Put calls must match the order in which the target reads.
void Put(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  fuzzinput::PutChunk(out, bytes.data(), bytes.size());
}

// Builds one simulated drive's inputs for every target it can feed, each block below assembling
// one layout. An item the drive lacks still goes in as an empty chunk, so that the chunks after it
// keep their places.
void Seeds(const fs::path& root, const std::string& name, const sim::ControllerDescription& description) {
  const sim::VendorDescription& vendor = description.vendor;
  sim::NvmeController controller(description);
  const sim::FlashDescription& flash = vendor.flash;
  {
    std::vector<uint8_t> input;
    Put(input, sim::ControllerRamImage(vendor, description.namespaceSectors));
    // Turns the first code block's number into a unit number: with 4 planes, block 8 lies in unit
    // 2. A drive without code blocks uses unit 0.
    const uint16_t unit = vendor.codeBlock.blocks.empty() ? 0 : vendor.codeBlock.blocks[0] / flash.planes;
    Put(input, sim::FlashPage(vendor, 0, 0, unit, sim::kInfoPage).value_or(std::vector<uint8_t>{}));
    for (uint8_t m = 0; m < std::min<uint8_t>(flash.channels, 8); ++m)
      Put(input, sim::FlashPage(vendor, 0, 0, unit, sim::kDefectTablePage + m).value_or(std::vector<uint8_t>{}));
    for (uint8_t ce = 0; ce < flash.CeCount(); ++ce) Put(input, sim::BadUnitReply(vendor, ce, 64 * 512));
    Write(root / "controller", name, input);
  }
  // The target takes this first byte modulo 3 to pick a version, so 0, 1 and 2 give one seed for
  // each layout.
  for (uint8_t layout = 0; layout < 3; ++layout) {
    std::vector<uint8_t> input = {layout};
    Put(input, controller.LogPageImage(0x02));
    Put(input, controller.LogPageImage(0xC0));
    Write(root / "smart_log", name + "_" + std::to_string(layout), input);
  }
  {
    const std::vector<uint8_t> ram = sim::ControllerRamImage(vendor, description.namespaceSectors);
    std::vector<uint8_t> input;
    for (size_t at : {0, 512, 1024}) Put(input, std::vector<uint8_t>(ram.begin() + at, ram.begin() + at + 512));
    Put(input, controller.LogPageImage(0xC1));
    Write(root / "fw_param", name, input);
  }
  {
    // Two sectors per KiB over all planes: 16 KiB pages on 4 planes give 128. The remainder keeps
    // the value below 130, so the target's own modulo leaves it unchanged.
    std::vector<uint8_t> input = {static_cast<uint8_t>(2 * flash.pageSizeKiB * flash.planes % 130)};
    for (const sim::UartChunk& chunk : vendor.uartLog.chunks) {
      std::vector<uint8_t> reply(4 + chunk.text.size());
      // A size set in the scenario wins over the text's real length, so the header may state a
      // different length from the text that follows.
      const uint32_t size = chunk.size.value_or(static_cast<uint32_t>(chunk.text.size()));
      // Little-endian, low byte first: 0x1234 is stored as 34 12 00 00.
      for (int i = 0; i < 4; ++i) reply[i] = static_cast<uint8_t>(size >> (8 * i));
      std::copy(chunk.text.begin(), chunk.text.end(), reply.begin() + 4);
      // An even status byte makes the target's read succeed; an odd one would make it fail.
      input.push_back(0);
      Put(input, reply);
    }
    input.push_back(0);
    Put(input, {'e', 'M', 'V', 'N', 0, 0, 0, 0});
    Write(root / "uart_log", name, input);
  }
  {
    std::vector<uint8_t> input;
    Put(input, controller.IdentifyControllerData());
    Write(root / "identify", name, input);
    // The buffer is not cleared: the device_list seed is the identify seed with the namespace
    // chunk after it.
    Put(input, controller.IdentifyNamespaceData());
    Write(root / "device_list", name, input);
  }
  const std::vector<uint8_t> area = sim::ControllerRamImage(vendor, description.namespaceSectors);
  const std::vector<uint8_t> parameterArea(area.begin(), area.begin() + 4096);
  {
    std::vector<uint8_t> input;
    Put(input, parameterArea);
    Put(input, controller.IdentifyNamespaceData());
    Put(input, sim::PsidReply(vendor, 512));
    const uint16_t unit = vendor.codeBlock.blocks.empty() ? 0 : vendor.codeBlock.blocks[0] / flash.planes;
    std::vector<uint8_t> page41 = sim::FlashPage(vendor, 0, 0, unit, sim::kFirmwareNamePage).value_or(std::vector<uint8_t>{});
    // The target reads at most 0x400 bytes here and takes the name at 0x380. A shorter page is
    // left as it is, not padded.
    page41.resize(std::min<size_t>(page41.size(), 0x400));
    Put(input, page41);
    // Channel outside, bank inside, the same nesting in which the target reads the replies.
    for (uint8_t c = 0; c < std::min<uint8_t>(flash.channels, 8); ++c)
      for (uint8_t b = 0; b < std::min<uint8_t>(flash.banks, 8); ++b)
        Put(input, sim::FlashIdReply(vendor, c, b, 512).value_or(std::vector<uint8_t>{}));
    Write(root / "ssd_report", name, input);
  }
  {
    std::vector<uint8_t> input;
    Put(input, parameterArea);
    // Two runs of a page's sectors: 16 KiB pages give 32 sectors each, 32768 bytes together.
    Put(input, sim::EraseCountReply(vendor, 2u * (2 * flash.pageSizeKiB % 256) * 512));
    Write(root / "erase_count", name, input);
  }
}

// velmar-io's requests as the programs frame them: an INQUIRY, a JM583
// payload write and an ASM2362 read.
void HelperRequestSeeds(const fs::path& root) {
  // One request is reused for all three seeds, so a field not set again keeps its value from the
  // seed before.
  linuxplatform::helper::Request request;
  request.disk = "sdb";
  request.major = 8;
  request.minor = 16;
  request.cdb[0] = 0x12;
  request.cdb[4] = 40;
  request.cdbLength = 12;
  request.dataIn = true;
  request.timeOutSeconds = 10;
  // Matches the allocation length in byte 4 of the INQUIRY command.
  request.length = 40;
  Write(root / "helper_request", "inquiry", linuxplatform::helper::EncodeRequest(request));
  const uint8_t jmPayload[12] = {0xA1, 0x80, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(jmPayload), std::end(jmPayload), request.cdb);
  request.dataIn = false;
  request.length = 512;
  // A write carries its payload, as many bytes as length states.
  request.data.assign(512, 0);
  std::copy_n("NVME", 4, request.data.begin());
  Write(root / "helper_request", "jm583_payload", linuxplatform::helper::EncodeRequest(request));
  const uint8_t asmRead[16] = {0xEB, 0x00, 0x00, 0x00, 0x02, 0x00, 0x5A, 0x81};
  std::copy(std::begin(asmRead), std::end(asmRead), request.cdb);
  request.cdbLength = 16;
  request.dataIn = true;
  // A read sends no payload, so the bytes of the write before it must go.
  request.data.clear();
  request.disk = "sdaa";
  Write(root / "helper_request", "asm2362_read", linuxplatform::helper::EncodeRequest(request));
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "usage: velmar-fuzz-seeds DIR\n"
                      "Writes the fuzz targets' seeds, read from the built-in scenario's drives, into DIR/<target>/.\n";
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    return 0;
  }
  // A leading dash is taken as an option, so a mistyped one does not become a folder name.
  if (argc != 2 || argv[1][0] == '-') {
    if (argc == 2) std::fprintf(stderr, "velmar-fuzz-seeds: unknown option %s\n", argv[1]);
    std::fputs(usage, stderr);
    return 2;
  }
  sim::Machine machine = sim::BuiltinMachine();
  int drives = 0;
  for (sim::HostController& host : machine.hostControllers) {
    sim::ForEachHub(host.rootHub, 0, [&](sim::Hub& hub, int) {
      for (sim::Port& port : hub.ports) {
        // Only disks behind a bridge give seeds; empty ports, other devices and directly attached
        // disks are passed over.
        if (!port.device || !port.device->disk || port.device->disk->bridge == sim::BridgeKind::None) continue;
        // The count runs on across all host controllers, so names start at drive1 and follow the
        // scenario's order.
        Seeds(argv[1], "drive" + std::to_string(++drives), port.device->disk->controller);
      }
    });
  }
  HelperRequestSeeds(argv[1]);
  std::printf("seeds of %d drives written to %s\n", drives, argv[1]);
  return 0;
}
