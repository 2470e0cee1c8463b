// Drives whose texts are hostile: path separators, "..", control bytes, "%"
// sequences, fields filled to the last byte with no terminating zero. Every
// file stays inside the chosen folder, every text is shown as it is (never
// used as a format), and no field is read past its end.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/request_check.h"
#include "tests/support/test_files.h"
#include "tests/window/main_form_fixture.h"
#include "transport/read_only_guard.h"

namespace {

namespace fs = std::filesystem;
using mainformtest::DrivePort;
using mainformtest::FormOnMachine;
using mainformtest::SaveFolder;
using mainformtest::Scenario;

// Bytes as a JSON hex text.
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
  return hex;
}

struct HostileDrive {
  const char* name;
  std::string serial;    // the 20 bytes of Identify 4..23
  std::string model;     // the 40 bytes of Identify 24..63
  std::string firmware;  // the 8 bytes of Identify 64..71
  std::string expectedSerialFolder;
};

// Texts filled to the last byte of their fields, each followed by "OVERRUN"
// where the bytes after the field lie.
const std::string kFwVersion = "%s%n%x../..\\\x01\x1b[2J" + std::string(59 - 17, '%');  // after "ZRSSD"
const std::string kFlashModel = "../../%n%s\\..\\x\x07" + std::string(32 - 16, '%');
const std::string kPsid = "%n%n%n%n/../..\\\x01PSIDPSIDPSIDPSID";

// Identify Controller, the parameter area's firmware version, the info
// page's flash model, the PSID and the UART chunks of a hostile drive.
std::string Controller(const HostileDrive& d) {
  return R"("identifyController":[{"at":4,"hex":")" + Hex(d.serial + d.model + d.firmware) + R"("}],)" +
         R"("vendor":{"ram":{"patches":[{"at":453,"hex":")" + Hex(kFwVersion) + R"("},{"at":512,"text":"OVERRUN"}]},)" +
         R"("codeBlock":{"infoPage":[{"at":480,"hex":")" + Hex(kFlashModel) +
         R"("},{"at":512,"text":"OVERRUN"}]},)" +
         R"("replyPatches":[{"subOpcode":"0x41","patches":[{"at":0,"hex":")" + Hex(kPsid) +
         R"("},{"at":32,"text":"OVERRUN"}]}],)" +
         R"("uartLog":{"chunks":["%s%n%x ../../etc\u0001\r\n","\\..\\..\\%%%p"]}})";
}

TEST(HostileTexts, StayInsideTheChosenFolderAndAreShownAsTheyAre) {
  const std::vector<HostileDrive> drives = {
      {"separators", "../../../../evil/x..", std::string(40, '%'), "%s%n%x%p", ".._.._.._.._evil_x.."},
      {"dots", "....................", "%n%n%n%n%n%n%n%n%n%n%n%n%n%n%n%n%n%n%n%n", "\\..\\..\\.", "_"},
      {"control", "\x01\x1b[2J\t\r\nSN:*?<>|\"\x7f\xff" "A", "MODEL\x01\x02\x03" + std::string(32, 'm'),
       "\x7f\x01%%%%%%", "[2J___SN_________A"},
  };
  std::vector<std::string> ports;
  for (size_t i = 0; i < drives.size(); ++i)
    ports.push_back(DrivePort("H" + std::to_string(i), Controller(drives[i]), i == 1 ? "ASM2362" : "JM583"));
  FormOnMachine m(Scenario(ports));
  m.form.FormShow();
  ASSERT_EQ(m.form.Registry().g_ListedDeviceCount(), 3);
  const uint64_t refused = RefusedCommandCount();

  // The list shows each field whole and nothing past it.
  for (size_t i = 0; i < drives.size(); ++i) {
    SCOPED_TRACE(drives[i].name);
    const ui::ListItem& row = m.layout().DeviceListView.Items()[i];
    EXPECT_EQ(m.form.Scanned().PortSerialNumber[m.form.Registry().g_ListedPortIndex[i]], drives[i].serial);
    EXPECT_EQ(row.subItems[2], drives[i].firmware);
    EXPECT_LE(row.subItems[0].size(), 40u);
    EXPECT_EQ(row.subItems[0].find("OVERRUN"), std::string::npos);
  }

  const SaveFolder parent("velmar_hostile");
  const fs::path chosen = parent.path() / "chosen";
  fs::create_directories(chosen);
  m.view.folderAnswers.push_back(chosen.string());
  m.form.SaveUartLogButtonClick();
  m.form.WaitForWorkers();
  EXPECT_TRUE(m.view.messages.empty()) << m.view.messages.front();
  EXPECT_EQ(RefusedCommandCount(), refused);
  EXPECT_EQ(testsupport::DisallowedRequests(m.sim->Drives().Requests()), std::vector<std::string>{});

  // Nothing outside the chosen folder; one folder per drive, each with its
  // two files and nothing else.
  EXPECT_EQ(parent.Folders(), std::vector<std::string>{"chosen"});
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(chosen)) {
    ASSERT_TRUE(entry.is_directory()) << entry.path();
    folders.push_back(entry.path().filename().string());
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.path()), fs::directory_iterator()), 2);
  }
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> expected;
  for (size_t i = 0; i < drives.size(); ++i)
    expected.push_back(std::to_string(i) + "_" + drives[i].expectedSerialFolder + "(0)");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folders, expected);

  // Every text reached the files as the drive gave it: no "%" was a format,
  // and no field ran into the next.
  for (size_t i = 0; i < drives.size(); ++i) {
    SCOPED_TRACE(drives[i].name);
    const fs::path folder = chosen / (std::to_string(i) + "_" + drives[i].expectedSerialFolder + "(0)");
    const std::string info = testsupport::ReadFile(folder / "2026_12_16_9_30_00_SystemInfo.txt");
    const std::string uart = testsupport::ReadFile(folder / "2026_12_16_9_30_00_UARTLogInfo.txt");
    EXPECT_NE(info.find("Model Name : " + drives[i].model + "\r\r\n"), std::string::npos);
    EXPECT_NE(info.find("FW Revision : " + drives[i].firmware + "\r\r\n"), std::string::npos);
    EXPECT_NE(info.find("F/W version : ZRSSD" + kFwVersion + "\r\r\n"), std::string::npos);
    EXPECT_NE(info.find("Flash model : " + kFlashModel + " ("), std::string::npos);
    EXPECT_NE(info.find("PSID : " + kPsid + "\r\r\n"), std::string::npos);
    EXPECT_EQ(info.find("OVERRUN"), std::string::npos);
    EXPECT_EQ(uart, "%s%n%x ../../etc\x01\r\r\n\\..\\..\\%%%p");
  }
}

}  // namespace
