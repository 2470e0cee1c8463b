// Replies of a faulty or hostile system: each length, size and count the
// Windows backend takes from a reply is checked against its structure and
// buffer; a reply that breaks them fails the operation with a trace line
// naming what was wrong, and nothing is read past a buffer.

#include <windows.h>
#include <usbioctl.h>
#include <ntddscsi.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform_win32/win32_fixture.h"

namespace {

using win32test::BuiltinWindows;
using win32test::EmulatedWindows;

// Changes one field of a reply to the control code it names.
template <typename Reply, typename Change>
std::function<void(DWORD, void*, DWORD, DWORD&)> OnReply(DWORD code, Change change) {
  // The hook keeps its own copies of code and change, since it runs long after OnReply has
  // returned. Replies to other control codes pass through unchanged.
  return [code, change](DWORD answered, void* out, DWORD outSize, DWORD& returned) {
    // The cast has no check of its own, so Reply must be the structure that code answers with.
    if (answered == code) change(*static_cast<Reply*>(out), outSize, returned);
  };
}

// One bad reply and what must come of it. The test calls tamper first, then run, then looks for
// traced.
struct Case {
  const char* what;
  std::function<void(EmulatedWindows&)> tamper;
  // Runs the operation on the backend; true when its outcome is the one
  // a bad reply must give.
  std::function<bool(win32platform::Win32Backend&, platform::Handle rootHub, const std::string& disk)> run;
  // Sought as a substring of the trace, so a row whose numbers depend on the machine's own names
  // can give just the fixed part.
  const char* traced;
};

// The name starts as "unset" to show that a failed query leaves the caller's string alone, rather
// than clearing it or storing part of a reply.
bool ConnectionNameFails(win32platform::Win32Backend& backend, platform::Handle hub, const std::string&) {
  std::string name = "unset";
  return !backend.HubConnectionName(hub, 3, name) && name == "unset";
}

bool DriverKeyFails(win32platform::Win32Backend& backend, platform::Handle hub, const std::string&) {
  std::string key = "unset";
  return !backend.HubDriverKeyName(hub, 2, key) && key == "unset";
}

// The numbers in a traced text come from the tampering beside it and from the backend's own
// limits, so a change to either must be carried into the row.
const Case kCases[] = {
    {"connection name: ActualLength shorter than the structure",
     [](EmulatedWindows& w) {
       // The structure's 10 bytes are a 4-byte port index, the 4-byte ActualLength and one 2-byte
       // character. A length of 4 would not even cover ActualLength itself.
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_NAME>(
           IOCTL_USB_GET_NODE_CONNECTION_NAME, [](auto& reply, DWORD, DWORD&) { reply.ActualLength = 4; });
     },
     ConnectionNameFails, "connection name of port 3: ActualLength 4 is shorter than the structure (10 bytes)"},
    {"connection name: no ActualLength returned",
     [](EmulatedWindows& w) {
       // ActualLength occupies bytes 4 to 7, so a reply of 6 bytes ends in the middle of it and
       // its value must not be used.
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_NAME>(IOCTL_USB_GET_NODE_CONNECTION_NAME,
                                                             [](auto&, DWORD, DWORD& returned) { returned = 6; });
     },
     ConnectionNameFails, "connection name of port 3: 6 bytes returned, no ActualLength"},
    {"connection name: longer than its buffer",
     [](EmulatedWindows& w) {
       // Both values are set so that a single rule is broken: the 520 bytes returned fill the
       // buffer exactly, and only the stated length of 600 goes past it.
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_NAME>(IOCTL_USB_GET_NODE_CONNECTION_NAME,
                                                             [](auto& reply, DWORD, DWORD& returned) {
                                                               reply.ActualLength = 600;
                                                               returned = 520;
                                                             });
     },
     ConnectionNameFails, "connection name of port 3: ActualLength 600 is longer than its buffer (520 bytes)"},
    {"connection name: longer than what came back",
     [](EmulatedWindows& w) {
       // ActualLength stays as the emulation filled it while the byte count drops to 40. The
       // traced text leaves out that length, which depends on the hub's name.
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_NAME>(IOCTL_USB_GET_NODE_CONNECTION_NAME,
                                                             [](auto&, DWORD, DWORD& returned) { returned = 40; });
     },
     ConnectionNameFails, "but 40 bytes returned"},
    {"connection name: half a surrogate pair",
     [](EmulatedWindows& w) {
       // This row needs a whole reply with a different name, not one changed field, so it does
       // without OnReply. The four characters of "USB#" and a lone high surrogate make the 5 units
       // in the trace.
       w.tamperIoControl = [](DWORD code, void* out, DWORD outSize, DWORD& returned) {
         if (code == IOCTL_USB_GET_NODE_CONNECTION_NAME)
           win32test::FillNameReply(out, outSize, 3, L"USB#\xd800", win32test::NameKind::Connection, returned);
       };
     },
     ConnectionNameFails, "connection name of 5 UTF-16 units does not convert to code page 1252"},
    {"driver key name: ActualLength shorter than the structure",
     [](EmulatedWindows& w) {
       // Nothing here depends on the buffer size, so the first of the two queries already carries
       // the bad length.
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_DRIVERKEY_NAME>(
           IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, [](auto& reply, DWORD, DWORD&) { reply.ActualLength = 6; });
     },
     DriverKeyFails, "driver key name of port 2: ActualLength 6 is shorter than the structure (10 bytes)"},
    {"driver key name: shorter than the structure in the second reply",
     [](EmulatedWindows& w) {
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_DRIVERKEY_NAME>(IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME,
                                                                       [](auto& reply, DWORD outSize, DWORD&) {
                                                                         // The first query passes a buffer no larger than the
                                                                         // structure and gets a true reply. Only the second,
                                                                         // with room for the whole key, is changed, so the
                                                                         // check has to be made again there.
                                                                         if (outSize > sizeof reply)
                                                                           reply.ActualLength = 9;
                                                                       });
     },
     DriverKeyFails, "driver key name of port 2: ActualLength 9 is shorter than the structure (10 bytes)"},
    {"driver key name: longer than any driver key",
     [](EmulatedWindows& w) {
       // The first reply's length decides how much the second query needs, so it is held against
       // the 4096-byte limit before it is used as a size.
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_DRIVERKEY_NAME>(
           IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME,
           [](auto& reply, DWORD, DWORD&) { reply.ActualLength = 0x7fffffff; });
     },
     DriverKeyFails, "driver key name of port 2: ActualLength 2147483647, longer than any driver key (4096 bytes)"},
    {"driver key name: grew between the two queries",
     [](EmulatedWindows& w) {
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_DRIVERKEY_NAME>(IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME,
                                                                       [](auto& reply, DWORD outSize, DWORD&) {
                                                                         // The second reply claims one UTF-16 unit more than
                                                                         // the buffer that was sized from the first. A length
                                                                         // accepted once cannot be relied on for the next
                                                                         // reply.
                                                                         if (outSize > sizeof reply)
                                                                           reply.ActualLength = outSize + 2;
                                                                       });
     },
     DriverKeyFails, "is longer than its buffer"},
    {"driver key name: the converter fails", [](EmulatedWindows& w) { w.failConversions = true; }, DriverKeyFails,
     "driver key name of 43 UTF-16 units does not convert to code page 1252 (error 1113)"},
    {"connection information: shorter than the structure",
     [](EmulatedWindows& w) {
       // Port index and device descriptor take the first 22 of the 35 bytes, so a reply of 20 ends
       // inside the descriptor and the connection status after it never arrived.
       w.tamperIoControl = OnReply<USB_NODE_CONNECTION_INFORMATION>(
           IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, [](auto&, DWORD, DWORD& returned) { returned = 20; });
     },
     [](win32platform::Win32Backend& backend, platform::Handle hub, const std::string&) {
       platform::HubConnection connection;
       return !backend.HubConnectionInformation(hub, 2, connection);
     },
     "connection information of port 2: 20 bytes returned, shorter than the structure (35)"},
    {"node information: no port count",
     [](EmulatedWindows& w) {
       // Six bytes are bytes 0 to 5, which stop just before the port count; seven is the least
       // that holds it.
       w.tamperIoControl = OnReply<USB_NODE_INFORMATION>(IOCTL_USB_GET_NODE_INFORMATION,
                                                         [](auto&, DWORD, DWORD& returned) { returned = 6; });
     },
     [](win32platform::Win32Backend& backend, platform::Handle hub, const std::string&) {
       uint8_t ports = 99;
       uint32_t lastError = 0;
       // The backend has to report an error of its own here: the reply is short, but the control
       // call did not fail.
       return !backend.HubNodeInformation(hub, ports, lastError) && lastError == ERROR_INVALID_DATA;
     },
     "node information: 6 bytes returned, the port count is byte 6"},
    {"node information: more than any buffer",
     [](EmulatedWindows& w) {
       w.tamperIoControl = OnReply<USB_NODE_INFORMATION>(IOCTL_USB_GET_NODE_INFORMATION,
                                                         [](auto&, DWORD, DWORD& returned) { returned = 1u << 30; });
     },
     [](win32platform::Win32Backend& backend, platform::Handle hub, const std::string&) {
       uint8_t ports = 99;
       uint32_t lastError = 0;
       // The 99 must survive: no port count may be taken from a reply whose size is refused.
       return !backend.HubNodeInformation(hub, ports, lastError) && ports == 99;
     },
     "node information of 1073741824 bytes, more than any hub has (4096)"},
    {"interface detail: larger than any path",
     [](EmulatedWindows& w) { w.tamperDetailSize = [](DWORD& size) { size = 0x7fffffff; }; },
     [](win32platform::Win32Backend& backend, platform::Handle, const std::string&) {
       std::vector<platform::InterfaceEntry> interfaces;
       // A bad detail size does not fail the listing. The interface stays in the list with
       // detailOk false, so callers must test that flag for each entry.
       return backend.ListDiskInterfaces(interfaces) && interfaces.size() == 1 && !interfaces[0].detailOk;
     },
     "interface detail size 2147483647 outside 5 to 32772 bytes"},
    {"interface detail: smaller than its fixed part",
     [](EmulatedWindows& w) { w.tamperDetailSize = [](DWORD& size) { size = 3; }; },
     [](win32platform::Win32Backend& backend, platform::Handle, const std::string&) {
       std::vector<platform::InterfaceEntry> interfaces;
       // The lower bound of 5 is the 4-byte size field plus one character of path; a size of 3
       // does not cover even the field.
       return backend.ListHubInterfaces(interfaces) && interfaces.size() == 1 && !interfaces[0].detailOk;
     },
     "interface detail size 3 outside 5 to 32772 bytes"},
    {"device ID: longer than the system allows",
     [](EmulatedWindows& w) { w.tamperDeviceIdSize = [](ULONG& length) { length = 100000; }; },
     [](win32platform::Win32Backend& backend, platform::Handle, const std::string&) {
       std::string id = "unset";
       return !backend.GetNodeDeviceId(1, id) && id == "unset";
     },
     "device ID of node 1: 100000 characters, the system allows 199"},
    {"driver key property: longer than its buffer",
     [](EmulatedWindows& w) { w.tamperDriverKey = [](std::string& key) { key.assign(600, 'k'); }; },
     [](win32platform::Win32Backend& backend, platform::Handle, const std::string&) {
       std::string key = "unset";
       // The 600 characters and their terminating null make the 601 bytes in the trace, against a
       // buffer of 512.
       return !backend.GetNodeDriverKey(3, key) && key == "unset";
     },
     "driver key of node 3: 601 bytes, longer than its buffer (512 bytes)"},
    {"device list: never ends", [](EmulatedWindows& w) { w.endlessLists = true; },
     [](win32platform::Win32Backend& backend, platform::Handle, const std::string&) {
       std::vector<platform::DevNode> nodes;
       // Reaching the limit counts as success with a shortened list. Without a limit the
       // enumeration would never finish, as the emulation keeps supplying members.
       return backend.ListDiskDriveNodes(nodes) && nodes.size() == 4096;
     },
     "device list goes on past 4096 members, the rest ignored"},
    {"device number: shorter than the structure",
     [](EmulatedWindows& w) {
       // The structure is three 4-byte fields with the device number second, so 4 bytes bring the
       // device type alone.
       w.tamperIoControl = OnReply<STORAGE_DEVICE_NUMBER>(IOCTL_STORAGE_GET_DEVICE_NUMBER,
                                                          [](auto&, DWORD, DWORD& returned) { returned = 4; });
     },
     [](win32platform::Win32Backend& backend, platform::Handle, const std::string& disk) {
       const platform::DeviceNumberResult result = backend.StorageDeviceNumber(disk);
       // The result keeps a disk that would not open apart from one that opened and then answered
       // badly; this is the second kind.
       return result.opened && !result.ok && result.lastError == ERROR_INVALID_DATA;
     },
     "device number: 4 bytes returned, shorter than the structure (12)"},
    {"pass-through: more transferred than asked for",
     [](EmulatedWindows& w) {
       w.tamperIoControl = OnReply<SCSI_PASS_THROUGH_DIRECT>(
           IOCTL_SCSI_PASS_THROUGH_DIRECT, [](auto& sptd, DWORD, DWORD&) { sptd.DataTransferLength = 1u << 20; });
     },
     [](win32platform::Win32Backend& backend, platform::Handle, const std::string& disk) {
       uint8_t inquiry[40] = {};
       // Byte 4 of the INQUIRY command asks for 40 bytes, the size of the buffer, which is also
       // the "of 40" in the trace.
       platform::ScsiPassThroughRequest request{{0x12, 0, 0, 0, 40}, 12};
       request.direction = platform::ScsiDirection::In;
       request.buffer = inquiry;
       request.length = sizeof inquiry;
       // The count is cut down to the buffer's 40 bytes instead of failing the request, so a
       // caller may use it as the length of valid data.
       return backend.ScsiPassThrough(disk, request).transferred == sizeof inquiry;
     },
     "pass-through reports 1048576 bytes transferred of 40"},
};

// Each case gets a fresh machine, emulation and backend, so one row's tampering cannot reach the
// next.
class BadReplies : public BuiltinWindows, public ::testing::WithParamInterface<Case> {};

TEST_P(BadReplies, FailWithATraceLine) {
  const Case& c = GetParam();
  const platform::Handle hub = OpenRootHub();
  const std::string disk = FirstDiskPath();
  // Hub and disk are looked up while replies are still true, and their trace is dropped, so what
  // follows holds only the tampered operation.
  trace_.Clear();
  c.tamper(*windows_);
  EXPECT_TRUE(c.run(*backend_, hub, disk));
  EXPECT_NE(trace_.Text().find(c.traced), std::string::npos) << trace_.Text();
  // Position 0 means the trace begins with a marked line, which can be asked only because it was
  // cleared above.
  EXPECT_EQ(trace_.Text().find("######### - "), 0u) << trace_.Text();
  backend_->CloseHub(hub);
  // With the test's own hub closed, a handle still open here was left behind by an operation on
  // its failure path.
  EXPECT_EQ(windows_->OpenHandleCount(), 0u);
  EXPECT_EQ(windows_->OpenSetCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Replies, BadReplies, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores, which rules
                           // out the descriptions in what. The index follows the order of the
                           // rows, so inserting one renames those after it.
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
