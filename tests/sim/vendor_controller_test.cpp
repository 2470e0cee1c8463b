// The emulated controller's vendor part, command by command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/controller_ram.h"
#include "sim/drive_set.h"
#include "sim/flash_pages.h"
#include "sim/nvme_controller.h"
#include "tests/support/nvme_blocks.h"
#include "tests/support/sim_fixture.h"
#include "sim/vendor_controller.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::AdminCompletion;
using testsupport::VendorBlock;


// Takes ints so that callers can write expressions such as unit & 0xFF without narrowing errors.
// Each value is cut to its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int value : values) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

// Keeps zero bytes, so a field can be compared together with its terminator and padding. The
// expected strings need an explicit length for the same reason, because a plain literal would end
// at its first zero. The range must lie inside data.
std::string Text(const std::vector<uint8_t>& data, size_t at, size_t length) {
  return std::string(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// The top byte is made unsigned before the shift, since a byte of 0x80 or more shifted by 24 does
// not fit a signed int. Four bytes must be present from at on.
uint32_t LE32(const std::vector<uint8_t>& data, size_t at) {
  return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

// A controller of a description the test shapes first, with the vendor
// exchange spelled out.
class Controller {
public:
  // The description is shaped before the controller is built from it, so a test sets up everything
  // in the callback. The controller is declared after the description and is therefore destroyed
  // first.
  explicit Controller(const std::function<void(sim::ControllerDescription&)>& describe = {}) {
    if (describe) describe(description_);
    controller_ = std::make_unique<sim::NvmeController>(description_);
  }
  sim::VendorController& Vendor() { return controller_->Vendor(); }

  // The enable is a command without data, marked by the value 0x5C81D7 in its block. It counts as
  // a command like any other, which matters where a test resets at the nth one.
  uint16_t Enable() { return Run(VendorBlock(0xC1, 0, 0x5C81D7, 1), {}, 0).status; }
  // First phase: sends the header that says what the next read is about. It is padded with zeros
  // to 512 bytes, as the controller takes nothing but a whole sector; the 128 in the block is that
  // length in dwords.
  uint16_t Header(std::vector<uint8_t> header) {
    header.resize(512, 0);
    return Run(VendorBlock(0xC1, 128, 0x1234FF, 1), header, 0).status;
  }
  // Second phase: fetches the reply. The low byte of the third value repeats the sub-opcode, so
  // 0x86 gives 0x123486, and 8 sectors are announced as 1024 dwords with room for 4096 bytes.
  AdminCompletion Read(uint8_t subOpcode, uint32_t sectors) {
    return Run(VendorBlock(0xC2, sectors * 128, 0x123400u + subOpcode, sectors), {}, sectors * 512);
  }
  // Both phases; the reply, or none when either phase failed.
  std::optional<std::vector<uint8_t>> Ask(const std::vector<uint8_t>& header, uint32_t sectors) {
    if (Header(header) != sim::kNvmeSuccess) return std::nullopt;
    // The sub-opcode is taken from byte 2 of the header, so both phases agree by construction and
    // the header needs at least three bytes.
    AdminCompletion reply = Read(header[2], sectors);
    if (reply.status != sim::kNvmeSuccess) return std::nullopt;
    // A successful reply fills the whole length asked for, however short its content.
    EXPECT_EQ(reply.data.size(), sectors * 512u);
    return reply.data;
  }
  // Sends a block as it is, for the tests that need a malformed one. room is the number of bytes
  // the reply may take.
  AdminCompletion Run(const std::vector<uint8_t>& block, const std::vector<uint8_t>& data, uint32_t room) {
    return controller_->Execute(block.data(), data, room);
  }

private:
  sim::ControllerDescription description_;
  std::unique_ptr<sim::NvmeController> controller_;
};

void InMode(sim::ControllerDescription& d) { d.vendor.vendorModeOn = true; }

// Header of a RAM read: the address stands in bytes 4 to 7, high byte first. Address 512 becomes
// 0, 0, 2, 0.
std::vector<uint8_t> Ram(uint32_t address) {
  return Bytes({0xFF, 0xE5, 0x86, 0, int(address >> 24), int(address >> 16 & 0xFF), int(address >> 8 & 0xFF),
                int(address & 0xFF), 0, 0, 0, 0});
}

// A page read as the system sends it: the info page (0) with LDPC mode 0,
// every other page with the flash's mode (2 here), scrambling on.
std::vector<uint8_t> Page(int channel, int bank, int unit, int page, int ldpc = -1, int scramble = 1) {
  // -1 stands for the mode the page was written with, which depends on the page; a test passes its
  // own value to provoke a mismatch.
  if (ldpc < 0) ldpc = page == 0 ? 0 : 2;
  // Unit and page are sent high byte first, so page 1151 becomes 0x04, 0x7F. Channel and bank take
  // one byte each.
  return Bytes({0xFF, 0xE5, 0x04, channel, bank, unit >> 8, unit & 0xFF, page >> 8, page & 0xFF, ldpc, scramble, 0, 0,
                0, 0, 0});
}

// Header for the sub-opcodes that need at most two single-byte arguments, in bytes 3 and 4. Those
// without arguments send zeros there.
std::vector<uint8_t> TwoParameters(int subOpcode, int first, int second) {
  return Bytes({0xFF, 0xE5, subOpcode, first, second, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

TEST(VendorMode, VendorCommandsFailUntilTheEnableAndUntilTheReset) {
  Controller c;
  EXPECT_EQ(c.Header(Ram(0)), sim::kNvmeInvalidOpcode);
  // The read is refused as an unknown opcode, not as a phase out of order: the mode is checked
  // before the sequence.
  EXPECT_EQ(c.Read(0x86, 1).status, sim::kNvmeInvalidOpcode);
  EXPECT_EQ(c.Run(VendorBlock(0xC1, 0, 0x5C81D7, 2), {}, 0).status, sim::kNvmeInvalidField);  // not the enable's form
  EXPECT_EQ(c.Enable(), sim::kNvmeSuccess);
  EXPECT_TRUE(c.Vendor().VendorMode());
  EXPECT_TRUE(c.Ask(Ram(0), 1));
  EXPECT_TRUE(c.Ask(Ram(0), 1));  // the mode stays on
  // A reset ends a mode that was switched on by command. The next test shows that one described as
  // on from the start survives it.
  c.Vendor().Reset();
  EXPECT_EQ(c.Header(Ram(0)), sim::kNvmeInvalidOpcode);
}

// vendorModeOn describes the state after each reset, so the first controller still answers. The
// second has its mode from the enable and loses it when the fourth command triggers the reset; the
// enable itself is command 1.
TEST(VendorMode, CanBeOnFromTheStartAndEndsAtTheDescribedReset) {
  Controller on(InMode);
  EXPECT_TRUE(on.Ask(Ram(0), 1));
  on.Vendor().Reset();
  EXPECT_TRUE(on.Ask(Ram(0), 1));

  Controller c([](sim::ControllerDescription& d) { d.vendor.resetAtCommand = 4; });
  EXPECT_EQ(c.Enable(), sim::kNvmeSuccess);
  EXPECT_TRUE(c.Ask(Ram(0), 1));                    // commands 2 and 3
  EXPECT_EQ(c.Header(Ram(0)), sim::kNvmeInvalidOpcode);  // 4: after the reset
}

TEST(VendorMode, ARefusedEnableEndsAsDescribed) {
  for (sim::FaultEffect effect : {sim::FaultEffect::Error, sim::FaultEffect::NoAnswer}) {
    Controller c([&](sim::ControllerDescription& d) { d.vendor.refuseEnable = effect; });
    EXPECT_NE(c.Enable(), sim::kNvmeSuccess);
    // TakeNoAnswer is what tells a missing answer from an error status. It clears itself when
    // read, so the second call gives false in both cases.
    EXPECT_EQ(c.Vendor().TakeNoAnswer(), effect == sim::FaultEffect::NoAnswer);
    EXPECT_FALSE(c.Vendor().TakeNoAnswer());
    EXPECT_FALSE(c.Vendor().VendorMode());
  }
}

// A header is good for one read, whether that read succeeds or is refused. After a failed second
// phase the caller has to start again with the first; the status then says that the sequence is
// wrong, not the field.
TEST(TwoPhases, TheSecondAnswersOnlyTheStoredHeaderOnce) {
  Controller c(InMode);
  EXPECT_EQ(c.Read(0x86, 1).status, sim::kNvmeCommandSequenceError);  // no first phase
  EXPECT_EQ(c.Header(Ram(0)), sim::kNvmeSuccess);
  EXPECT_TRUE(c.Vendor().HasStoredHeader());
  EXPECT_EQ(c.Read(0x41, 1).status, sim::kNvmeInvalidField);  // another sub-opcode
  EXPECT_FALSE(c.Vendor().HasStoredHeader());                  // and the header is used up
  EXPECT_EQ(c.Read(0x86, 1).status, sim::kNvmeCommandSequenceError);
  EXPECT_EQ(c.Header(Ram(0)), sim::kNvmeSuccess);
  EXPECT_EQ(c.Read(0x86, 1).status, sim::kNvmeSuccess);
  EXPECT_EQ(c.Read(0x86, 1).status, sim::kNvmeCommandSequenceError);
}

TEST(TwoPhases, RefuseMalformedPhases) {
  Controller c(InMode);
  // A header has to begin with 0xFF, 0xE5; here the second byte is off by one.
  EXPECT_EQ(c.Header(Bytes({0xFF, 0xE4, 0x86})), sim::kNvmeInvalidField);
  // The bytes are right, but there are three of them where the block announces a sector. It goes
  // through Run because Header would pad them.
  EXPECT_EQ(c.Run(VendorBlock(0xC1, 128, 0x1234FF, 1), Bytes({0xFF, 0xE5, 0x86}), 0).status, sim::kNvmeInvalidField);
  EXPECT_EQ(c.Run(VendorBlock(0xC1, 128, 0x1234FE, 1), std::vector<uint8_t>(512, 0xFF), 0).status, sim::kNvmeInvalidField);
  EXPECT_EQ(c.Header(Ram(0)), sim::kNvmeSuccess);
  // Two sectors need 256 in the block, not 128. The header was stored properly just before, so the
  // refusal comes from the block's form.
  EXPECT_EQ(c.Run(VendorBlock(0xC2, 128, 0x123486, 2), {}, 1024).status, sim::kNvmeInvalidField);  // CDW10 is not n x 128
  // The first phase accepts a sub-opcode it does not know and stores it. Only the read finds that
  // there is nothing to answer, so both statuses are checked.
  EXPECT_EQ(c.Header(Bytes({0xFF, 0xE5, 0x99})), sim::kNvmeSuccess);
  EXPECT_EQ(c.Read(0x99, 1).status, sim::kNvmeInvalidField);  // a sub-opcode the firmware lacks
}

TEST(Ram, HoldsTheParameterArea) {
  Controller c([](sim::ControllerDescription& d) {
    InMode(d);
    // Needs more than 32 bits, so that the two halves at 0x388 and 0x38C can be told apart:
    // 0x23456789 below and 1 above.
    d.namespaceSectors = 0x1'2345'6789;
    d.vendor.ram.firmwareVersion = "_VM10B204";
    d.vendor.ram.customizeVersion = 0x31;
    d.vendor.ram.customizeFeatureVersion = 0x0102;
    // Writes 0x0201 as two bytes, low byte first, so RAM holds 0x01 at 512 and 0x02 at 513.
    d.vendor.ram.patches = {sim::PatchLE(512, 0x0201, 2)};
    d.vendor.flash.channels = 4;
    d.vendor.flash.banks = 2;
    d.vendor.flash.diesPerCe = 2;
    d.vendor.codeBlock.blocks = {1, 3};
  });
  // Eight sectors reach address 4096, which covers every field checked below in one read.
  const auto ram = c.Ask(Ram(0), 8);
  ASSERT_TRUE(ram);
  // The mode's prefix and the described version are joined: "ZRSSD" and "_VM10B204" give 14
  // characters, and the fifteenth byte is the terminator.
  EXPECT_EQ(Text(*ram, 448, 15), std::string("ZRSSD_VM10B204\0", 15));
  // Two fields of four bytes, low byte first: the customize version 0x31, then the feature version
  // 0x0102 as 02 01.
  EXPECT_EQ(Text(*ram, 0x3A8, 8), std::string("\x31\0\0\0\x02\x01\0\0", 8));
  EXPECT_EQ(Text(*ram, 0x30C, 8), std::string("\0\1\0\0\0\0\0\0", 8));  // bank map
  EXPECT_EQ(Text(*ram, 0x314, 8), std::string("\0\1\2\3\0\0\0\0", 8));  // channel map
  EXPECT_EQ((*ram)[0x31C], 0x0A);  // code block copies in blocks 1 and 3
  EXPECT_EQ(Bytes({(*ram)[0x304], (*ram)[0x305]}), Bytes({16, 2}));
  EXPECT_EQ(LE32(*ram, 0x388), 0x23456789u);
  EXPECT_EQ(LE32(*ram, 0x38C), 1u);
  // 0x4C0: vendor 0, TLC, 1024 blocks, 1152 pages, 16 KiB, 2 dies, 2 planes,
  // -, LDPC 2, attribute 0, 4 channels, 2 banks, 2 CEs, defect ratio 25.
  EXPECT_EQ(Text(*ram, 0x4C0, 18),
            std::string("\0\2\x00\x04\x80\x04\x10\0\2\2\0\2\0\4\2\2\x19\0", 18));
  EXPECT_EQ(LE32(*ram, 96), 0x20000000u);
  // The blocks at 512 and 1024 are the same RAM.
  const auto block512 = c.Ask(Ram(512), 1);
  ASSERT_TRUE(block512);
  EXPECT_EQ(Bytes({(*block512)[0], (*block512)[1]}), Bytes({0x01, 0x02}));
  // Offsets in a reply count from the address asked for, so the bank map at 0x30C is found 512
  // bytes earlier in this one.
  EXPECT_EQ(Text(*block512, 0x30C - 512, 8), Text(*ram, 0x30C, 8));
  // The first sector is the last of the RAM and the second lies wholly outside. The read fails as
  // a whole rather than returning the part that exists.
  EXPECT_FALSE(c.Ask(Ram(sim::kControllerRamSize - 512), 2));  // past the RAM
}

TEST(Ram, NamesTheFirmwareMode) {
  // The three running firmwares put a five-letter prefix before the version. The loader has none,
  // so its version begins right at 448 and zeros follow.
  const std::pair<sim::FirmwareMode, std::string> modes[] = {{sim::FirmwareMode::System, "ZRSSD_V1"},
                                                             {sim::FirmwareMode::Gdp, "ZRGDP_V1"},
                                                             {sim::FirmwareMode::Rdt, "ZRRDT_V1"},
                                                             {sim::FirmwareMode::Loader, std::string("_V1\0\0\0\0\0", 8)}};
  for (const auto& [mode, text] : modes) {
    Controller c([&](sim::ControllerDescription& d) {
      InMode(d);
      d.vendor.firmwareMode = mode;
      d.vendor.ram.firmwareVersion = "_V1";
    });
    const auto ram = c.Ask(Ram(0), 1);
    ASSERT_TRUE(ram);
    EXPECT_EQ(Text(*ram, 448, 8), text);
  }
}

// A loader reads its RAM and nothing else.
TEST(Loader, AnswersOnlyRamReads) {
  Controller c([](sim::ControllerDescription& d) {
    InMode(d);
    d.vendor.firmwareMode = sim::FirmwareMode::Loader;
  });
  EXPECT_TRUE(c.Ask(Ram(0), 8));
  // One header for each of the other sub-opcodes the controller knows: pages, bad units, flash
  // IDs, erase counts, UART log and PSID.
  for (const std::vector<uint8_t>& header : {Page(0, 0, 0, 0), TwoParameters(0x00, 0, 0), TwoParameters(0x36, 0, 0),
                                             TwoParameters(0x01, 0, 0), TwoParameters(0x21, 0, 0),
                                             TwoParameters(0x41, 0, 0)})
    EXPECT_FALSE(c.Ask(header, 1)) << int(header[2]);
}

// Four channels, two banks, two dies per CE, two planes; the code block in
// blocks 1 and 3 of channels 0 and 2, bank 0.
void FourChannels(sim::ControllerDescription& d) {
  InMode(d);
  sim::VendorDescription& v = d.vendor;
  v.flash.channels = 4;
  v.flash.banks = 2;
  v.flash.diesPerCe = 2;
  v.flash.planes = 2;
  v.flash.blocksPerDie = 2048;
  v.codeBlock.blocks = {1, 3};
  // The pairs are channel and bank. With two planes, blocks 1 and 3 fall into block units 0 and 1,
  // so each location has a copy in both units.
  v.codeBlock.locations = {{0, 0}, {2, 0}};
  v.codeBlock.flashModel = "TLC 512Gbit";
  v.codeBlock.fullFirmwareName = "VM10B204_ZR_0031";
  // Each record is channel, CE, unit and plane flags. CE 1 and CE 3 of channel 1 are left empty on
  // purpose of the table format, and the record of channel 0 must stay out of channel 1's table.
  v.defects = {{1, 0, 0x0010, 0x00}, {1, 0, 0x0011, 0x01}, {1, 2, 0x0012, 0x03}, {0, 0, 0x0099, 0x02}};
  v.remaps = {{1, 0x0010, 0x01F0}, {1, 0x0011, 0x01F1}};
}

TEST(Flash, TheCodeBlockHoldsItsInfoPageNamePageAndTables) {
  Controller c(FourChannels);
  // The probe sends the channel count as the channel: channel 0.
  const auto info = c.Ask(Page(4, 0, 1, 0), 8);
  ASSERT_TRUE(info);
  EXPECT_EQ(Text(*info, 0, 16), std::string("LDBK BLOCKS V00\0", 16));
  EXPECT_EQ(Text(*info, 0x1E0, 12), std::string("TLC 512Gbit\0", 12));
  // Info words 9 + m, 17 + m, 25 + m, 33 + m: the table pages of channel m.
  for (int m = 0; m < 8; ++m) {
    // The info page holds 16-bit words from 0x320 on, and these words are page numbers small
    // enough for their low byte. For channel 1, word 10 at 0x334 holds page 2, where its defect
    // table is read below.
    EXPECT_EQ((*info)[0x320 + 2 * (9 + m)], 1 + m);
    EXPECT_EQ((*info)[0x320 + 2 * (17 + m)], 9 + m);
    EXPECT_EQ((*info)[0x320 + 2 * (25 + m)], 17 + m);
    EXPECT_EQ((*info)[0x320 + 2 * (33 + m)], 25 + m);
  }
  EXPECT_TRUE(c.Ask(Page(2, 0, 0, 0), 8));  // block 1 / 2 planes: unit 0, on channel 2 too
  // Page 41 holds the full firmware name. 32 sectors are 16 KiB, the whole page.
  const auto name = c.Ask(Page(0, 0, 1, 41), 32);
  ASSERT_TRUE(name);
  EXPECT_EQ(Text(*name, 0x380, 17), std::string("VM10B204_ZR_0031\0", 17));

  // Channel 1's defect table: CE 0's records, separators for CEs 1 to 3, the end.
  const auto defects = c.Ask(Page(0, 0, 1, 1 + 1), 32);
  ASSERT_TRUE(defects);
  // The head takes 16 bytes: four marker bytes, then a text of 11 characters and its zero. Records
  // start right behind it.
  EXPECT_EQ(Text(*defects, 0, 16), std::string("\xE9\x86\xAA\x55VLX07A0V000\0", 16));
  // Records are four bytes: the unit low byte first, the plane flags, a zero. FB A0 n 0 opens the
  // list of CE n. CE 0 has no opener, while the empty CE 1 still gets one, which is why two
  // separators stand together before unit 0x0012. FE D1 ends the table.
  EXPECT_EQ(std::vector<uint8_t>(defects->begin() + 16, defects->begin() + 52),
            Bytes({0x10, 0, 0x00, 0, 0x11, 0, 0x01, 0, 0xFB, 0xA0, 1, 0, 0xFB, 0xA0, 2, 0, 0x12, 0, 0x03, 0,
                   0xFB, 0xA0, 3, 0, 0xFE, 0xD1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const auto remaps = c.Ask(Page(0, 0, 1, 17 + 1), 32);
  ASSERT_TRUE(remaps);
  // After a head of the same length come pairs of 16-bit units, from and to, low byte first: 10 00
  // F0 01 maps 0x0010 to 0x01F0. Zeros follow the last pair.
  EXPECT_EQ(std::vector<uint8_t>(remaps->begin(), remaps->begin() + 28),
            Bytes({0x9E, 0x68, 0x55, 0xAA, 'V', 'L', 'X', '0', '7', 'A', '0', 'V', '0', '0', '0', 0, 0x10, 0, 0xF0,
                   0x01, 0x11, 0, 0xF1, 0x01, 0, 0, 0, 0}));
  // No virtual remaps are described for channel 3, yet its table page is written and begins with
  // its own marker.
  const auto virtualRemaps = c.Ask(Page(0, 0, 1, 25 + 3), 1);
  ASSERT_TRUE(virtualRemaps);
  EXPECT_EQ(Text(*virtualRemaps, 0, 5), "\x41\x56\xAA\x55V");
}

TEST(Flash, UnwrittenPagesReadErasedAndAddressesOutsideTheFlashFail) {
  Controller c(FourChannels);
  const auto erased = c.Ask(Page(1, 0, 0, 0), 32);  // no code block copy on channel 1
  ASSERT_TRUE(erased);
  // 32 sectors of 512 bytes are 16384, the whole page. An erased page succeeds and reads as 0xFF,
  // so a caller sees missing content by its bytes, not by a status.
  EXPECT_EQ(*erased, std::vector<uint8_t>(16384, 0xFF));
  const auto beyondTables = c.Ask(Page(0, 0, 0, 40), 1);  // inside the code block, not written
  ASSERT_TRUE(beyondTables);
  EXPECT_EQ((*beyondTables)[0], 0xFF);
  // Block units run from 0 to 511 and pages from 0 to 1151, so this address is the last valid one
  // in each part. The failing reads below each step over one limit.
  EXPECT_TRUE(c.Ask(Page(3, 1, 511, 1151), 32));   // the last page of the flash
  EXPECT_FALSE(c.Ask(Page(0, 2, 0, 0), 1));        // bank 2 of 2
  EXPECT_FALSE(c.Ask(Page(0, 0, 512, 0), 1));      // 2048 / 2 / 2 = 512 block units
  EXPECT_FALSE(c.Ask(Page(0, 0, 0, 1152), 1));     // 1152 pages per block
  EXPECT_FALSE(c.Ask(Page(0, 0, 0, 0), 33));       // more than a 16 KiB page
}

// A written page of the code block decodes only with the LDPC mode it was
// written with and scrambling on; an erased page reads the same either way.
TEST(Flash, AWrittenPageReadWithOtherDecodingSettingsFails) {
  Controller c(FourChannels);
  struct Case {
    int page, ldpc, scramble;
    bool reads;
  };
  // Page 0 needs LDPC mode 0, while table page 2 and name page 41 need the flash's mode 2. Each
  // fails when either setting is wrong. Page 40 is unwritten, so it reads with settings that would
  // fail elsewhere.
  const Case cases[] = {{0, 0, 1, true},  {0, 2, 1, false}, {0, 0, 0, false}, {41, 2, 1, true},
                        {41, 0, 1, false}, {41, 2, 0, false}, {2, 1, 1, false}, {40, 0, 0, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(c.Ask(Page(0, 0, 1, k.page, k.ldpc, k.scramble), 1).has_value(), k.reads)
        << "page " << k.page << " LDPC " << k.ldpc << " scramble " << k.scramble;
  }
  EXPECT_TRUE(c.Ask(Page(1, 0, 0, 0, 3, 0), 1));  // no code block on channel 1: erased
}

TEST(BadUnits, ListTheEntriesOfOneCe) {
  Controller c([](sim::ControllerDescription& d) {
    FourChannels(d);
    // Each entry is CE, unit, code and channel mask. The mask counts channels across CEs: on 4
    // channels, 0xA0 has bits 5 and 7, which are channels 1 and 3 of CE 1.
    d.vendor.badUnits = {{0, 0x0041, 1, 0x1}, {1, 0x0122, 5, 0xA0}, {1, 0x0098, 7, 0x40}};
  });
  const auto ce1 = c.Ask(TwoParameters(0x00, 0, 1), 64);
  ASSERT_TRUE(ce1);
  // The reply starts with a 32-bit count, here 2, then come eight bytes per entry: unit, code, a
  // zero and the 32-bit mask, low bytes first. The entries keep the order they were described in,
  // 0x0122 before 0x0098, and CE 0's entry is left out.
  EXPECT_EQ(std::vector<uint8_t>(ce1->begin(), ce1->begin() + 24),
            Bytes({2, 0, 0, 0, 0x22, 0x01, 5, 0, 0xA0, 0, 0, 0, 0x98, 0, 7, 0, 0x40, 0, 0, 0, 0, 0, 0, 0}));
  const auto ce3 = c.Ask(TwoParameters(0x00, 0, 3), 64);
  ASSERT_TRUE(ce3);
  EXPECT_EQ(*ce3, std::vector<uint8_t>(32768, 0));  // an empty list
  EXPECT_FALSE(c.Ask(TwoParameters(0x00, 0, 4), 64));  // 2 banks x 2 dies: 4 CEs
  // The first argument has to be 0; the CE goes in the second.
  EXPECT_FALSE(c.Ask(TwoParameters(0x00, 1, 0), 64));
}

TEST(EraseCounts, FollowTheRuleAndItsExceptions) {
  Controller c([](sim::ControllerDescription& d) {
    FourChannels(d);
    // Base 100, spread 9, then exceptions by unit. The rule adds unit * 13 mod 10, so unit 2 gets
    // 26 mod 10 = 6 and reads 106 below.
    d.vendor.eraseCounts = {100, 9, {{0, -1}, {5, 4000}}};
  });
  const auto counts = c.Ask(TwoParameters(0x01, 0, 0), 64);
  ASSERT_TRUE(counts);
  EXPECT_EQ(LE32(*counts, 0), 0xFFFFFFFFu);
  EXPECT_EQ(LE32(*counts, 4), 103u);  // 100 + 13 mod 10
  EXPECT_EQ(LE32(*counts, 8), 106u);
  // Unit 5 lies at offset 4 * 5 = 20. The rule alone would give 105, so 4000 shows that the
  // exception wins.
  EXPECT_EQ(LE32(*counts, 20), 4000u);
  EXPECT_EQ(LE32(*counts, 4 * 511), 100u + 511 * 13 % 10);
  EXPECT_EQ(LE32(*counts, 4 * 512), 0xFFFFFFFFu);  // past the 512 units
  // Erase counts take no arguments, and one that is not 0 makes the read fail.
  EXPECT_FALSE(c.Ask(TwoParameters(0x01, 0, 1), 64));
}

TEST(FlashIds, ComePerChannelAndBank) {
  Controller c([](sim::ControllerDescription& d) {
    FourChannels(d);
    d.vendor.flash.id = {0x2C, 0xA4, 0x64};
    d.vendor.flash.idExceptions[{3, 1}] = {0x2C, 0xA4, 0x65, 0x32};
  });
  const auto id = c.Ask(TwoParameters(0x36, 1, 1), 1);
  ASSERT_TRUE(id);
  // The described ID has three bytes, and the fourth reads as zero because the reply is filled up
  // with zeros.
  EXPECT_EQ(std::vector<uint8_t>(id->begin(), id->begin() + 4), Bytes({0x2C, 0xA4, 0x64, 0}));
  const auto exception = c.Ask(TwoParameters(0x36, 3, 1), 1);
  ASSERT_TRUE(exception);
  // The exception replaces the whole ID, so its length may differ from the common one: four bytes
  // here, then the zero.
  EXPECT_EQ(std::vector<uint8_t>(exception->begin(), exception->begin() + 5), Bytes({0x2C, 0xA4, 0x65, 0x32, 0}));
  // Bank 2 does not exist on a flash with two banks.
  EXPECT_FALSE(c.Ask(TwoParameters(0x36, 0, 2), 1));
}

TEST(Psid, IsItsText) {
  Controller c([](sim::ControllerDescription& d) {
    InMode(d);
    d.vendor.psid = "7E3A91C04B5D2F68A0E1C3B5D7F90246";
  });
  const auto psid = c.Ask(TwoParameters(0x41, 0, 0), 1);
  ASSERT_TRUE(psid);
  // 32 characters and the zero that ends them.
  EXPECT_EQ(Text(*psid, 0, 33), std::string("7E3A91C04B5D2F68A0E1C3B5D7F90246\0", 33));
}

// The index is sent low byte first, unlike the unit and page numbers of a page read: 0x0103
// becomes 0x03, 0x01.
std::vector<uint8_t> Chunk(int index) { return TwoParameters(0x21, index & 0xFF, index >> 8); }

TEST(UartLog, ServesChunksNotReadyAnswersAndTheEnd) {
  Controller c([](sim::ControllerDescription& d) {
    InMode(d);
    // Each chunk is text, claimed size and the number of not-ready answers before it is served.
    // Without a size, the length of the text is used.
    d.vendor.uartLog.chunks = {{"boot\r\n", std::nullopt, 0}, {"ready\r\n", std::nullopt, 2}, {"x", 70000u, 0}};
    d.vendor.uartLog.endNotReady = 1;
  });
  // An answer without text has the marker "eMVN" and a 32-bit word: 1 for not ready, 0 for the end
  // of the log.
  const std::string notReady("eMVN\1\0\0\0", 8);
  // A served chunk begins with its size as 32 bits, low byte first, then the text. "boot" with its
  // line end is 6 bytes.
  EXPECT_EQ(Text(*c.Ask(Chunk(0), 2), 0, 11), std::string("\6\0\0\0boot\r\n\0", 11));
  EXPECT_EQ(Text(*c.Ask(Chunk(1), 2), 0, 8), notReady);
  // Each ask uses up one not-ready answer, so the same request is sent three times: twice not
  // ready, then the text.
  EXPECT_EQ(Text(*c.Ask(Chunk(1), 2), 0, 8), notReady);
  EXPECT_EQ(Text(*c.Ask(Chunk(1), 2), 0, 11), std::string("\7\0\0\0ready\r\n", 11));
  // 70000 is 0x00011170, so the size reads 70 11 01 00 although one byte of text follows.
  EXPECT_EQ(Text(*c.Ask(Chunk(2), 2), 0, 5), std::string("\x70\x11\1\0x", 5));  // the size claimed
  // Index 3 is one past the last chunk. endNotReady delays the end by one not-ready answer in the
  // same way.
  EXPECT_EQ(Text(*c.Ask(Chunk(3), 2), 0, 8), notReady);
  EXPECT_EQ(Text(*c.Ask(Chunk(3), 2), 0, 8), std::string("eMVN\0\0\0\0", 8));
  EXPECT_EQ(Text(*c.Ask(Chunk(0x0103), 2), 0, 8), std::string("eMVN\0\0\0\0", 8));
}

TEST(UartLog, ANeverReadyChunkStaysNotReady) {
  Controller c([](sim::ControllerDescription& d) {
    InMode(d);
    d.vendor.uartLog.chunks = {{"never", std::nullopt, -1}};
  });
  // A count of -1 does not run down, so a reader needs a limit of its own to get away from such a
  // chunk.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Text(*c.Ask(Chunk(0), 1), 0, 5), "eMVN\1");
}

TEST(Faults, HitTheNthCommandOfASubOpcodeAsDescribed) {
  Controller c([](sim::ControllerDescription& d) {
    InMode(d);
    // Each fault is sub-opcode, nth command, whether it hits the first phase, and the effect. The
    // first leaves the second read of 0x36 unanswered and spares the first and third. With 0 for
    // nth, the fault is there from the first command.
    d.vendor.faults = {{0x36, 2, false, sim::FaultEffect::NoAnswer},
                       {0x41, 0, false, sim::FaultEffect::Zeros},
                       {0x01, 0, true, sim::FaultEffect::Error}};
  });
  EXPECT_TRUE(c.Ask(TwoParameters(0x36, 0, 0), 1));
  EXPECT_FALSE(c.Vendor().TakeNoAnswer());
  EXPECT_FALSE(c.Ask(TwoParameters(0x36, 0, 0), 1));
  EXPECT_TRUE(c.Vendor().TakeNoAnswer());
  EXPECT_TRUE(c.Ask(TwoParameters(0x36, 0, 0), 1));
  // Zeros is a success with blank data, so the caller gets a full sector and no sign of failure in
  // the status.
  EXPECT_EQ(*c.Ask(TwoParameters(0x41, 0, 0), 1), std::vector<uint8_t>(512, 0));
  EXPECT_NE(c.Header(TwoParameters(0x01, 0, 0)), sim::kNvmeSuccess);
  // The fault struck the first phase, so nothing was stored for a read to answer. An error status
  // is still an answer, which is why TakeNoAnswer stays false below.
  EXPECT_FALSE(c.Vendor().HasStoredHeader());
  EXPECT_FALSE(c.Vendor().TakeNoAnswer());
}

// Behind a bridge: a command the controller leaves unanswered fails its
// request, and the bridge waits, so a retry of the execution fails too,
// until the next command block.
TEST(Bridge, AnUnansweredCommandKeepsTheBridgeWaiting) {
  std::vector<sim::Port> ports;
  ports.push_back(sim::DevicePort("S1", sim::DiskKind::Usbstor, sim::BridgeKind::JM583));
  sim::Machine machine = testsupport::OneRootHub(std::move(ports));
  sim::Disk& disk = *machine.hostControllers[0].rootHub.ports[0].device->disk;
  disk.controller.vendor.refuseEnable = sim::FaultEffect::NoAnswer;
  // The refusal is put into the disk before Finalize and before the drive set is built on the
  // machine. disk refers into machine, which must stay in place while drives uses it.
  machine.Finalize();
  sim::DriveSet drives(machine);
  // Sends one 12-byte command through the bridge. data comes in by value, so whatever the drive
  // writes into it is dropped; the test looks at the outcome alone.
  auto send = [&](std::vector<uint8_t> cdb, bool dataIn, std::vector<uint8_t> data) {
    sim::ScsiCommand command;
    std::copy(cdb.begin(), cdb.end(), command.cdb);
    command.cdbLength = 12;
    command.dataIn = dataIn;
    command.length = static_cast<uint32_t>(data.size());
    if (!dataIn) command.dataOut = data;
    return drives.PassThrough(disk.interfacePath, {0, 1, 0, 10}, command, data.data());
  };
  std::vector<uint8_t> payload(512, 0);
  // The payload sector starts with the signature "NVME" and carries the NVMe command block from
  // byte 8 on.
  std::memcpy(payload.data(), "NVME", 4);
  const std::vector<uint8_t> enable = VendorBlock(0xC1, 0, 0x5C81D7, 1);
  std::copy(enable.begin(), enable.end(), payload.begin() + 8);
  // Byte 1 tells the two steps apart: 0x80 hands over the command block, 0x81 executes it. Bytes 3
  // to 5 give the length high byte first, 0x000200 for the 512 bytes of the payload.
  const std::vector<uint8_t> payloadCdb = Bytes({0xA1, 0x80, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<uint8_t> execute = Bytes({0xA1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(send(payloadCdb, false, payload).requestOk);
  // The first attempt fails because the controller does not answer the enable, the second because
  // the bridge is still waiting. The caller sees the same error for both.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const sim::ScsiOutcome outcome = send(execute, true, {});
    EXPECT_FALSE(outcome.requestOk);
    EXPECT_EQ(outcome.lastError, sim::kErrorIoDevice);
  }
  EXPECT_TRUE(send(payloadCdb, false, payload).requestOk);  // a new command block: the bridge listens again
  EXPECT_EQ(send(execute, true, {}).lastError, sim::kErrorIoDevice);  // and the enable is refused again
}

}  // namespace
