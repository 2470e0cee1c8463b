#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controller/geometry.h"
#include "foundation/registry.h"
#include "foundation/trace.h"
#include "tests/controller/controller_fixture.h"

namespace {

using controllertest::kInstance;
using controllertest::PageRead;
using controllertest::PageReads;
using controllertest::VendorDrive;
using controllertest::WorkBuffer;

// Info page and RAM offsets the readout takes.
constexpr size_t kMaskOffset = 0x31C;

sim::BytePatch Byte(size_t at, uint8_t value) { return sim::BytePatch{at, {value}}; }

struct MaskCase {
  uint8_t mask;
  uint16_t copy0, copy1;
};

class CodeBlockMask : public ::testing::TestWithParam<MaskCase> {};

// The first two blocks the mask names, lowest first; a copy it does not
// name keeps the block it had.
TEST_P(CodeBlockMask, NamesTheCopies) {
  VendorDrive drive([](sim::VendorDescription& vendor) {
    vendor.ram.patches.push_back(Byte(kMaskOffset, GetParam().mask));
  });
  DriveContext context(drive.Target());
  drive.Target().wCodeBlock[0][0][0] = 7;
  drive.Target().wCodeBlock[0][0][1] = 9;
  auto buffer = WorkBuffer();
  ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));
  EXPECT_EQ(drive.Target().wCodeBlock[0][0][0], GetParam().copy0);
  EXPECT_EQ(drive.Target().wCodeBlock[0][0][1], GetParam().copy1);
}

INSTANTIATE_TEST_SUITE_P(Masks, CodeBlockMask,
                         ::testing::Values(MaskCase{0x0A, 1, 3}, MaskCase{0x04, 2, 9}, MaskCase{0xF0, 7, 9},
                                           MaskCase{0x0F, 0, 1}));

// A whole readout of a 16 KiB-page drive: every field, the derived sectors
// per page, the info page probe of 8 sectors with the channel count as the
// channel, and the traces in order.
TEST(SsdParameter, ReadsTheDriveIntoTheRecords) {
  VendorDrive drive([](sim::VendorDescription& vendor) {
    vendor.flash = sim::FlashDescription{};
    vendor.flash.vendor = 1;
    vendor.flash.type = 2;
    vendor.flash.blocksPerDie = 2048;
    vendor.flash.pagesPerBlock = 1152;
    vendor.flash.pageSizeKiB = 16;
    vendor.flash.diesPerCe = 2;
    vendor.flash.planes = 2;
    vendor.flash.ldpcMode = 3;
    vendor.flash.blockAttribute = 1;
    vendor.flash.channels = 4;
    vendor.flash.banks = 2;
    vendor.flash.cesPerPackage = 4;
    vendor.ram.bankMap = {5, 6, 7, 8, 9, 10, 11, 12};
    vendor.ram.channelMap = {3, 2, 1, 0};
    vendor.ram.reservedRatio = 70;
    vendor.ram.defectRatio = 25;
    vendor.ram.customizeVersion = 0x31;
    vendor.ram.customizeFeatureVersion = 0x12345;
    vendor.codeBlock.blocks = {1, 3};
    vendor.codeBlock.flashModel = "TLC 512Gbit 16KiB 2P B5";
  });
  DriveContext context(drive.Target());
  trace::Capture trace;
  auto buffer = WorkBuffer();
  ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));

  const FlashSet& flash = context.flashSet;
  EXPECT_EQ(flash.ucFlashVendor, 1);
  EXPECT_EQ(flash.wBlocks, 2048);
  EXPECT_EQ(flash.wPages, 1152);
  EXPECT_EQ(flash.wPageSize, 16);
  EXPECT_EQ(flash.ucSectorsPerPage, 32);
  EXPECT_EQ(flash.ucDiePerCE, 2);
  EXPECT_EQ(flash.ucPlanes, 2);
  EXPECT_EQ(flash.ucLdpcMode, 3);
  EXPECT_EQ(flash.ucChannel, 4);
  EXPECT_EQ(flash.ucBankNum, 2);
  EXPECT_EQ(flash.ucCE, 4);
  EXPECT_EQ(flash.wExtendBlocks, 0);
  const uint8_t bankMap[8] = {5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(std::memcmp(flash.ucBankMap, bankMap, 8), 0);
  EXPECT_EQ(flash.ucChannelMap[0], 3);
  EXPECT_EQ(std::string(flash.szFlashModel, strnlen(flash.szFlashModel, 32)), "TLC 512Gbit 16KiB 2P B5");
  EXPECT_EQ(flash.wInfoWords[9], 1);   // channel 0's defect table page
  EXPECT_EQ(flash.wInfoWords[33], 25);  // channel 0's virtual-remap table page
  EXPECT_EQ(context.fwSet.wResRatio, 70);
  EXPECT_EQ(context.fwSet.wDefRatio, 25);
  EXPECT_EQ(std::string(context.fwSet.szFwVersion, 5), "ZRSSD");
  EXPECT_STREQ(context.variable.SyS_FM_CUSTOMIZE_Ver, "0031");
  EXPECT_STREQ(context.variable.SyS_FM_CUSTOMIZE_FEATURE_Ver, "12345");

  // The probe: copy 0 (block 1, unit 0 on 2 planes), 8 sectors, the channel
  // count as the channel, bank 0; the rest of the buffer stays clear.
  EXPECT_EQ(PageReads(drive.Commands()), (std::vector<PageRead>{{4, 0, 0, 0, 8}}));
  for (size_t i = 4096; i < kWorkBufferSize; i += 512) ASSERT_EQ(buffer[i], 0) << i;

  EXPECT_EQ(trace.Text(),
            "######### - AP_Variable.SyS_FM_CUSTOMIZE_Ver is 0031\n"
            "######### - AP_Variable.SyS_FM_CUSTOMIZE_FEATURE_Ver is 12345\n"
            "######### - AP_FlashSet.ucFlashVendor is 1\n"
            "######### - AP_FlashSet.ucFlashType is 2\n"
            "######### - AP_FlashSet.wBlocks is 2048\n"
            "######### - AP_FlashSet.wPages is 1152\n"
            "######### - AP_FlashSet.wPageSize is 16\n"
            "######### - AP_FlashSet.ucDiePerCE is 2\n"
            "######### - AP_FlashSet.ucPlanes is 2\n"
            "######### - AP_FlashSet.ucLdpcMode is 3\n"
            "######### - AP_FlashSet.ucBlockAttribute is 1\n"
            "######### - AP_FlashSet.ucChannel is 4\n"
            "######### - AP_FlashSet.ucBankNum is 2\n"
            "######### - AP_FlashSet.ucCE is 4\n"
            "######### - AP_FwSet.wResRatio is 70\n"
            "######### - AP_FwSet.wDefRatio is 25\n"
            "######### - VA_SysReadPage - ucChMap = 4, ucBank = 0, wBlockUnit = 0x0, wBlock = 0x1, wPageNo = 0x0, "
            "bLDPCmode = 0, bScramble = 1 \n");
}

// A second drive overwrites every record; when its info page is not signed
// (the sixteenth byte differs) its flash model and info words are empty, not
// the first drive's. Copy 1 is tried after copy 0.
TEST(SsdParameter, ASecondDriveWithoutInfoPageKeepsNothingOfTheFirst) {
  FlashSet left;  // the records as the first drive's readout left them
  {
    VendorDrive first([](sim::VendorDescription& vendor) { vendor.codeBlock.flashModel = "FIRST MODEL"; });
    DriveContext context(first.Target());
    auto buffer = WorkBuffer();
    ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));
    ASSERT_EQ(std::string(context.flashSet.szFlashModel), "FIRST MODEL");
    ASSERT_NE(context.flashSet.wInfoWords[9], 0);
    left = context.flashSet;
  }
  VendorDrive second([](sim::VendorDescription& vendor) {
    vendor.flash.channels = 2;
    vendor.codeBlock.infoPage.push_back(Byte(15, '!'));
  });
  DriveContext context(second.Target());
  context.flashSet = left;
  auto buffer = WorkBuffer();
  EXPECT_TRUE(VP_GetSSDParameter(context, buffer.data()));
  EXPECT_EQ(context.flashSet.ucChannel, 2);
  EXPECT_EQ(context.flashSet.szFlashModel[0], 0);
  for (uint16_t word : context.flashSet.wInfoWords) ASSERT_EQ(word, 0);
  EXPECT_EQ(PageReads(second.Commands()).size(), 2u);
}

TEST(SsdParameter, FailedRamReadChangesNothing) {
  VendorDrive drive([](sim::VendorDescription& vendor) { vendor.faults.push_back({0x86, 0}); });
  DriveContext context(drive.Target());
  context.flashSet.ucChannel = 77;
  auto buffer = WorkBuffer();
  EXPECT_FALSE(VP_GetSSDParameter(context, buffer.data()));
  EXPECT_EQ(context.flashSet.ucChannel, 77);
  EXPECT_TRUE(PageReads(drive.Commands()).empty());
}

// 0 planes: the RAM fields are stored, then the readout fails with its trace
// and reads no page.
TEST(SsdParameter, ZeroPlanesFailsAfterStoring) {
  VendorDrive drive([](sim::VendorDescription& vendor) { vendor.ram.patches.push_back(Byte(0x4C9, 0)); });
  DriveContext context(drive.Target());
  trace::Capture trace;
  auto buffer = WorkBuffer();
  EXPECT_FALSE(VP_GetSSDParameter(context, buffer.data()));
  EXPECT_EQ(context.flashSet.ucPlanes, 0);
  EXPECT_EQ(context.flashSet.ucChannel, 4);
  EXPECT_NE(trace.Text().find("######### - ucPlanes Fail!!!  AP_FlashSet.ucPlanes is 0\n"), std::string::npos);
  EXPECT_TRUE(PageReads(drive.Commands()).empty());
}

// The all-channel read puts channel c's page in slot c and fails at the
// first channel that fails; any other channel value is one read.
TEST(ReadPage, AllChannelReadFillsOneSlotPerChannel) {
  VendorDrive drive;
  DriveContext context(drive.Target());
  auto buffer = WorkBuffer();
  ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));
  drive.Forget();
  const size_t slot = context.flashSet.ucSectorsPerPage * 512;
  // The code block copy lies on channel 0 only: its info page marks slot 0.
  ASSERT_TRUE(VA_SysReadPage(context, 0, 0, 0, 0, 0, 0, 1, buffer.data(), context.flashSet.ucSectorsPerPage));
  EXPECT_EQ(PageReads(drive.Commands()),
            (std::vector<PageRead>{{0, 0, 0, 0, 32}, {1, 0, 0, 0, 32}, {2, 0, 0, 0, 32}, {3, 0, 0, 0, 32}}));
  EXPECT_EQ(std::memcmp(buffer.data(), kCodeBlockSignature, 16), 0);
  EXPECT_NE(std::memcmp(buffer.data() + slot, kCodeBlockSignature, 16), 0);
  EXPECT_EQ(buffer[4 * slot], 0);  // past the last slot: cleared

  drive.Forget();
  ASSERT_TRUE(VA_SysReadPage(context, 2, 1, 5, 10, 6, 2, 1, buffer.data(), 8));
  EXPECT_EQ(PageReads(drive.Commands()), (std::vector<PageRead>{{2, 1, 5, 6, 8}}));
}

TEST(ReadPage, AllChannelReadFailsAtTheFirstFailedChannel) {
  VendorDrive drive([](sim::VendorDescription& vendor) { vendor.faults.push_back({0x04, 4}); });
  DriveContext context(drive.Target());
  auto buffer = WorkBuffer();
  ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));  // read 1
  drive.Forget();
  EXPECT_FALSE(VA_SysReadPage(context, 0, 0, 0, 0, 0, 0, 1, buffer.data(), 32));  // reads 2, 3, 4
  EXPECT_EQ(PageReads(drive.Commands()).size(), 3u);
}

// Reads that cannot be sent: 0 sectors (page size 128 KiB keeps 0 in 8
// bits), and slots past the 256 KiB buffer (8 channels of 64 KiB pages).
TEST(ReadPage, ReadsThatDoNotFitTheBufferFail) {
  {
    VendorDrive drive([](sim::VendorDescription& vendor) { vendor.flash.pageSizeKiB = 128; });
    DriveContext context(drive.Target());
    auto buffer = WorkBuffer();
    ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));
    EXPECT_EQ(context.flashSet.ucSectorsPerPage, 0);
    drive.Forget();
    trace::Capture trace;
    EXPECT_FALSE(VA_SysReadPage(context, 1, 0, 0, 0, 1, 2, 1, buffer.data(), context.flashSet.ucSectorsPerPage));
    EXPECT_FALSE(VA_SysReadPage(context, 0, 0, 0, 0, 1, 2, 1, buffer.data(), context.flashSet.ucSectorsPerPage));
    EXPECT_TRUE(drive.Commands().empty());
    EXPECT_NE(trace.Text().find("0 sectors"), std::string::npos);
  }
  VendorDrive drive([](sim::VendorDescription& vendor) {
    vendor.flash.pageSizeKiB = 64;
    vendor.flash.channels = 8;
  });
  DriveContext context(drive.Target());
  auto buffer = WorkBuffer();
  ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));
  ASSERT_EQ(context.flashSet.ucSectorsPerPage, 128);
  drive.Forget();
  trace::Capture trace;
  EXPECT_FALSE(VA_SysReadPage(context, 0, 0, 0, 0, 1, 2, 1, buffer.data(), 128));
  EXPECT_EQ(PageReads(drive.Commands()).size(), 4u);  // slots 0 to 3 fit
  EXPECT_NE(trace.Text().find("channel slot 4 of 128 sectors does not fit"), std::string::npos);
}

// Candidates: channel outermost, then bank, then copy; the probe always
// sends the channel count and bank 0; the visitor decides when to stop.
TEST(FindCodeBlock, YieldsEverySignedCandidateInOrder) {
  VendorDrive drive([](sim::VendorDescription& vendor) {
    vendor.flash.channels = 2;
    vendor.flash.banks = 2;
    vendor.flash.planes = 2;
    vendor.codeBlock.blocks = {2, 3};
  });
  DriveContext context(drive.Target());
  auto buffer = WorkBuffer();
  ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));
  // Only [0][0] is filled by the readout; [1][1][0] names block 3 as well.
  drive.Target().wCodeBlock[1][1][0] = 3;
  drive.Forget();
  std::vector<std::array<int, 4>> hits;
  EXPECT_FALSE(VP_FindCodeBlock(context, buffer.data(), [&](const CodeBlockHit& hit) {
    hits.push_back({hit.channel, hit.bank, hit.block, hit.blockUnit});
    return false;
  }));
  // Block 0 (the unset entries) holds no code block here.
  EXPECT_EQ(hits, (std::vector<std::array<int, 4>>{{0, 0, 2, 1}, {0, 0, 3, 1}, {1, 1, 3, 1}}));
  const auto reads = PageReads(drive.Commands());
  ASSERT_EQ(reads.size(), 8u);
  for (const PageRead& read : reads) EXPECT_EQ(read.channel * 100 + read.bank, 200);

  int visits = 0;
  EXPECT_TRUE(VP_FindCodeBlock(context, buffer.data(), [&](const CodeBlockHit&) { return ++visits == 2; }));
  EXPECT_EQ(visits, 2);
}

// A drive reporting 12 channels and 6 banks: the probe visits 8 x 4 x 2
// candidates and traces each limit once.
TEST(FindCodeBlock, ChannelsAndBanksAreLimitedToTheTables) {
  VendorDrive drive([](sim::VendorDescription& vendor) {
    vendor.ram.patches.push_back(Byte(0x4CD, 12));
    vendor.ram.patches.push_back(Byte(0x4CE, 6));
  });
  DriveContext context(drive.Target());
  auto buffer = WorkBuffer();
  ASSERT_TRUE(VP_GetSSDParameter(context, buffer.data()));
  trace::Capture trace;
  drive.Forget();
  VP_FindCodeBlock(context, buffer.data(), [](const CodeBlockHit&) { return false; });
  EXPECT_EQ(PageReads(drive.Commands()).size(), 64u);
  const std::string text = trace.Text();
  const std::string channels = "######### - ucChannel 12 out of range, limited to 8\n";
  const std::string banks = "######### - ucBankNum 6 out of range, limited to 4\n";
  EXPECT_NE(text.find(channels), std::string::npos);
  EXPECT_EQ(text.find(channels), text.rfind(channels));
  EXPECT_NE(text.find(banks), std::string::npos);
  EXPECT_EQ(text.find(banks), text.rfind(banks));
}

}  // namespace
