// The Windows backend's handling of the system's structures, over the
// emulated built-in machine: what it asks the system for, what it makes of
// the replies, names through the code page, and the system's own calls under
// whatever Windows runs the test.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <usbioctl.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_backend.h"
#include "sim/scenario.h"
#include "tests/platform_win32/win32_fixture.h"

namespace {

using win32test::BuiltinWindows;

TEST_F(BuiltinWindows, HubQueriesReadTheSystemsStructures) {
  const platform::Handle hub = OpenRootHub();
  const win32test::EmulatedWindows::OpenCall open = windows_->LastOpen();
  EXPECT_EQ(open.access, static_cast<DWORD>(GENERIC_WRITE));
  EXPECT_EQ(open.shareMode, static_cast<DWORD>(FILE_SHARE_WRITE));
  EXPECT_EQ(open.disposition, static_cast<DWORD>(OPEN_EXISTING));

  uint8_t ports = 0;
  uint32_t lastError = 0;
  ASSERT_TRUE(backend_->HubNodeInformation(hub, ports, lastError));
  EXPECT_EQ(ports, 6);
  const sim::Hub& root = machine_.hostControllers[0].rootHub;
  // Empty, a JM583 drive, a hub, empty, a JM583 drive, empty.
  const uint8_t statuses[] = {0, 1, 1, 0, 1, 0};
  for (uint32_t port = 1; port <= 6; ++port) {
    platform::HubConnection connection;
    ASSERT_TRUE(backend_->HubConnectionInformation(hub, port, connection)) << port;
    EXPECT_EQ(connection.connectionStatus, statuses[port - 1]) << port;
    EXPECT_EQ(connection.deviceIsHub, port == 3) << port;
    std::string name = "unset";
    ASSERT_TRUE(backend_->HubConnectionName(hub, port, name)) << port;
    EXPECT_EQ(name, port == 3 ? root.ports[2].hub->connectionName : "") << port;
    std::string key;
    const bool hasKey = backend_->HubDriverKeyName(hub, port, key);
    EXPECT_EQ(hasKey, statuses[port - 1] == 1) << port;
    if (port == 2) {
      EXPECT_EQ(key, root.ports[1].device->driverKey);
    }
    if (port == 3) {
      EXPECT_EQ(key, root.ports[2].hub->driverKey);
    }
  }
  platform::HubConnection connection;
  EXPECT_FALSE(backend_->HubConnectionInformation(hub, 7, connection));
  backend_->CloseHub(hub);
  EXPECT_EQ(windows_->OpenHandleCount(), 0u);
  EXPECT_EQ(windows_->OpenSetCount(), 0u);
  EXPECT_EQ(trace_.Text(), "");
}

// Driver key names as the hub returns them in UTF-16, through the code page.
TEST_F(BuiltinWindows, NamesConvertExactlyOrNotAtAll) {
  struct Case {
    UINT codePage;
    std::wstring name;
    bool failConversion;
    bool converts;
    std::string narrow;
  };
  const Case cases[] = {
      {1252, L"{36fc9e60-c465-11cf-8056-444553540000}\\0001", false, true,
       "{36fc9e60-c465-11cf-8056-444553540000}\\0001"},
      {1252, L"cl\u00e9", false, true, "cl\xe9"},
      {65001, L"cl\u00e9", false, true, "cl\xc3\xa9"},
      {65001, L"\u0142", false, true, "\xc5\x82"},
      // A character the code page lacks would come out as '?' (or a look-alike).
      {1252, L"\u0142", false, false, ""},
      // Half a surrogate pair.
      {1252, L"a\xd800z", false, false, ""},
      {65001, L"a\xd800z", false, false, ""},
      {65001, L"\xdc00", false, false, ""},
      // The converter fails: no key, rather than an empty one.
      {1252, L"{36fc9e60-c465-11cf-8056-444553540000}\\0001", true, false, ""},
  };
  const platform::Handle hub = OpenRootHub();
  for (const Case& c : cases) {
    const std::wstring name = c.name;
    windows_->codePage = c.codePage;
    windows_->failConversions = c.failConversion;
    windows_->tamperIoControl = [&name](DWORD code, void* out, DWORD outSize, DWORD& returned) {
      if (code == IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME)
        win32test::FillNameReply(out, outSize, 2, name, win32test::NameKind::DriverKey, returned);
    };
    trace_.Clear();
    std::string key = "unset";
    EXPECT_EQ(backend_->HubDriverKeyName(hub, 2, key), c.converts) << c.codePage << " " << c.narrow;
    EXPECT_EQ(key, c.converts ? c.narrow : "unset") << c.codePage;
    EXPECT_EQ(trace_.Text().find("does not convert to code page") != std::string::npos, !c.converts) << trace_.Text();
  }
  backend_->CloseHub(hub);
}

// What reaches the drive: the x64 SCSI_PASS_THROUGH_DIRECT, read back at its
// offsets, and the request as the drive received it.
TEST_F(BuiltinWindows, PassThroughFillsTheStructureAsTheStorageStackReadsIt) {
  static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56, "the 64-bit structure");
  const std::string path = FirstDiskPath();
  std::vector<uint8_t> raw;
  windows_->tamperIoControl = [&raw](DWORD code, void* out, DWORD, DWORD& returned) {
    if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT) return;
    raw.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + returned);
  };
  uint8_t inquiry[40] = {};
  platform::ScsiPassThroughRequest request;
  request.cdb[0] = 0x12;
  request.cdb[4] = 40;
  request.cdbLength = 12;
  request.targetId = 1;
  request.direction = platform::ScsiDirection::In;
  request.buffer = inquiry;
  request.length = sizeof inquiry;
  request.timeOutSeconds = 10;
  const platform::ScsiPassThroughResult result = backend_->ScsiPassThrough(path, request);
  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.requestOk);
  EXPECT_EQ(result.lastError, 0u);
  EXPECT_EQ(result.transferred, 36u);  // the drive's INQUIRY data
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 2), "ZR");
  const win32test::EmulatedWindows::OpenCall open = windows_->LastOpen();
  EXPECT_EQ(open.path, path);
  EXPECT_EQ(open.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(open.shareMode, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));

  ASSERT_EQ(raw.size(), 56u);
  auto u16 = [&raw](size_t at) { return static_cast<unsigned>(raw[at] | raw[at + 1] << 8); };
  auto u32 = [&u16](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(u16(0), 56u);  // Length
  EXPECT_EQ(raw[2], 0);    // ScsiStatus, as the drive answered
  EXPECT_EQ(raw[4], 1);    // TargetId
  EXPECT_EQ(raw[6], 12);   // CdbLength
  EXPECT_EQ(raw[7], 0);    // SenseInfoLength
  EXPECT_EQ(raw[8], SCSI_IOCTL_DATA_IN);
  EXPECT_EQ(u32(12), 36u);  // DataTransferLength, as transferred
  EXPECT_EQ(u32(16), 10u);  // TimeOutValue
  uint8_t* buffer = nullptr;
  std::memcpy(&buffer, &raw[24], sizeof buffer);
  EXPECT_EQ(buffer, inquiry);  // DataBuffer
  EXPECT_EQ(raw[36], 0x12);    // Cdb
  EXPECT_EQ(raw[40], 40);

  const std::vector<sim::RecordedRequest> requests = windows_->Drives().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Cdb(), (std::vector<uint8_t>{0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(requests[0].dataIn);
  EXPECT_EQ(requests[0].length, 40u);
  EXPECT_EQ(requests[0].addressing.targetId, 1);
  EXPECT_EQ(requests[0].addressing.timeOutSeconds, 10u);
  EXPECT_EQ(windows_->OpenHandleCount(), 0u);
}

TEST_F(BuiltinWindows, DiskOpensAndTheirRefusals) {
  const std::string path = FirstDiskPath();
  const platform::DeviceNumberResult number = backend_->StorageDeviceNumber(path);
  EXPECT_TRUE(number.ok);
  EXPECT_EQ(number.deviceNumber, 1u);  // the internal disk is 0
  EXPECT_EQ(backend_->StorageDeviceNumber("\\\\?\\usbstor#nothing").lastError,
            static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(backend_->AccessHint(), "");

  windows_->diskOpenError = ERROR_ACCESS_DENIED;
  uint8_t byte = 0;
  platform::ScsiPassThroughRequest request;
  request.cdbLength = 6;
  request.direction = platform::ScsiDirection::Out;
  request.buffer = &byte;
  const platform::ScsiPassThroughResult refused = backend_->ScsiPassThrough(path, request);
  EXPECT_FALSE(refused.opened);
  EXPECT_EQ(refused.lastError, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_NE(backend_->AccessHint().find("administrator"), std::string::npos);
  EXPECT_TRUE(windows_->Drives().Requests().empty());
  EXPECT_EQ(windows_->OpenHandleCount(), 0u);
}

// A request the drive never answers: the system gives it up with
// ERROR_SEM_TIMEOUT, and the backend reports a time-out, so the layers above
// stop sending to that drive after three in a row.
TEST(Win32PassThrough, ARequestTheDriveNeverAnswersTimesOut) {
  sim::Machine machine = sim::BuiltinMachine();
  for (sim::HostController& controller : machine.hostControllers)
    sim::ForEachHub(controller.rootHub, 0, [](sim::Hub& hub, int) {
      for (sim::Port& port : hub.ports)
        if (port.device && port.device->disk) port.device->disk->faults.stallFromRequest = 1;
    });
  machine.Finalize();
  win32test::EmulatedWindows windows(machine);
  win32platform::Win32Backend backend(windows);
  std::vector<platform::InterfaceEntry> disks;
  ASSERT_TRUE(backend.ListDiskInterfaces(disks));
  ASSERT_FALSE(disks.empty());
  uint8_t inquiry[40] = {};
  platform::ScsiPassThroughRequest request;
  request.cdb[0] = 0x12;
  request.cdb[4] = 40;
  request.cdbLength = 12;
  request.direction = platform::ScsiDirection::In;
  request.buffer = inquiry;
  request.length = sizeof inquiry;
  const platform::ScsiPassThroughResult result = backend.ScsiPassThrough(disks[0].path, request);  // the JM583 drive
  windows.SetLastError(0);  // the thread's last error is the next test's too
  EXPECT_TRUE(result.opened);
  EXPECT_FALSE(result.requestOk);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.lastError, static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
}

// The first page boundary in a buffer.
uint8_t* PageIn(std::vector<uint8_t>& buffer) {
  return buffer.data() + (4096 - reinterpret_cast<uintptr_t>(buffer.data()) % 4096) % 4096;
}

// An INQUIRY into the buffer given, on the first disk.
platform::ScsiPassThroughResult Inquiry(win32platform::Win32Backend& backend, const std::string& path, uint8_t* buffer,
                                        uint32_t length) {
  platform::ScsiPassThroughRequest request;
  request.cdb[0] = 0x12;
  request.cdb[3] = static_cast<uint8_t>(length >> 8);
  request.cdb[4] = static_cast<uint8_t>(length);
  request.cdbLength = 12;
  request.direction = platform::ScsiDirection::In;
  request.buffer = buffer;
  request.length = length;
  request.timeOutSeconds = 10;
  return backend.ScsiPassThrough(path, request);
}

// The adapter is asked once per disk until the disks are listed again; a
// buffer that misses its mask goes through one of the backend's and comes back.
TEST_F(BuiltinWindows, TheAdapterIsAskedOncePerDiskPerScan) {
  const std::string path = FirstDiskPath();
  windows_->adapter = {511, 0x10000, 16};
  std::vector<uint8_t> storage(0x10000 + 3 * 4096);
  uint8_t* buffer = PageIn(storage);
  uint8_t* misaligned = buffer + 1;
  platform::ScsiPassThroughResult result = Inquiry(*backend_, path, misaligned, 40);
  EXPECT_TRUE(result.requestOk);
  EXPECT_EQ(result.lastError, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(misaligned + 8), 2), "ZR");
  EXPECT_EQ(Inquiry(*backend_, path, buffer, 40).lastError, 0u);
  EXPECT_EQ(windows_->AdapterQueries(), 1u);
  std::vector<platform::InterfaceEntry> disks;
  ASSERT_TRUE(backend_->ListDiskInterfaces(disks));
  EXPECT_EQ(Inquiry(*backend_, path, buffer, 40).lastError, 0u);
  EXPECT_EQ(windows_->AdapterQueries(), 2u);
  // Within the limit and the mask, but 65536 bytes from byte 512 of a page span 17 pages.
  EXPECT_EQ(Inquiry(*backend_, path, buffer + 512, 0x10000).lastError, 0u);
  EXPECT_EQ(trace_.Text(), "");
  EXPECT_EQ(windows_->OpenHandleCount(), 0u);
}

// An adapter that does not say what it takes: page alignment and 64 KiB a
// request, with a trace line; a longer request is not sent.
TEST_F(BuiltinWindows, AnAdapterThatDoesNotSayGetsPagesAnd64KiB) {
  struct Case {
    const char* what;
    bool fail;
    DWORD returned;  // the bytes the reply is cut to; 0 leaves it whole
    ULONG mask;
    const char* traced;
  };
  const Case cases[] = {
      {"query fails", true, 0, 0, "query failed (error 1)"},
      {"short reply", false, offsetof(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask), 0, "bytes returned, no AlignmentMask"},
      {"no mask", false, 0, 0x1F0, "make no sense"},
  };
  const std::string path = FirstDiskPath();
  std::vector<uint8_t> storage(0x10000 + 3 * 4096);
  uint8_t* page = PageIn(storage);
  for (const Case& c : cases) {
    std::vector<platform::InterfaceEntry> disks;
    ASSERT_TRUE(backend_->ListDiskInterfaces(disks));  // forgets what the adapter said
    trace_.Clear();
    windows_->failAdapterQuery = c.fail;
    windows_->adapter = {c.mask ? c.mask : 7, 0x200000, 513};
    windows_->tamperIoControl = [&c](DWORD code, void*, DWORD, DWORD& returned) {
      if (code == IOCTL_STORAGE_QUERY_PROPERTY && c.returned) returned = c.returned;
    };
    EXPECT_EQ(Inquiry(*backend_, path, page + 4, 40).lastError, 0u) << c.what;  // copied to a page
    EXPECT_EQ(Inquiry(*backend_, path, page, 0x10000).lastError, 0u) << c.what;
    const size_t sent = windows_->Drives().Requests().size();
    const platform::ScsiPassThroughResult refused = Inquiry(*backend_, path, page, 0x10000 + 512);
    EXPECT_TRUE(refused.opened) << c.what;
    EXPECT_FALSE(refused.requestOk) << c.what;
    EXPECT_EQ(refused.lastError, static_cast<uint32_t>(ERROR_INVALID_PARAMETER)) << c.what;
    EXPECT_EQ(windows_->Drives().Requests().size(), sent) << c.what;
    const std::string trace = trace_.Text();
    EXPECT_NE(trace.find(c.traced), std::string::npos) << c.what << "\n" << trace;
    EXPECT_NE(trace.find("page alignment and 65536 bytes a request assumed"), std::string::npos) << trace;
    EXPECT_NE(trace.find("SCSI command 12h of 66048 bytes: the adapter takes at most 65536 bytes a request, not sent"),
              std::string::npos)
        << trace;
  }
  EXPECT_EQ(windows_->OpenHandleCount(), 0u);
}

// What the system answers when a request fails, as the layers above get it:
// a time-out starts the stuck-drive rule, a drive that left is a path that
// no longer opens.
TEST_F(BuiltinWindows, FailedRequestsAsWindowsReportsThem) {
  struct Case {
    DWORD openError;  // CreateFileA fails with this
    DWORD error;      // else the request fails with this
    DWORD lastedMs;   // after this long (the request's time-out is 10 s)
    bool opened;
    bool timedOut;
    DWORD reported;
  };
  const Case cases[] = {
      {0, ERROR_SEM_TIMEOUT, 0, true, true, ERROR_SEM_TIMEOUT},
      {0, ERROR_SEM_TIMEOUT, 10000, true, true, ERROR_SEM_TIMEOUT},
      {0, ERROR_IO_DEVICE, 10000, true, true, ERROR_IO_DEVICE},  // the driver reset the device
      {0, ERROR_IO_DEVICE, 30500, true, true, ERROR_IO_DEVICE},
      {0, ERROR_IO_DEVICE, 9999, true, false, ERROR_IO_DEVICE},  // the device refused it sooner
      {0, ERROR_IO_DEVICE, 0, true, false, ERROR_IO_DEVICE},
      {0, ERROR_GEN_FAILURE, 10000, true, false, ERROR_GEN_FAILURE},
      {0, ERROR_DEVICE_NOT_CONNECTED, 0, false, false, ERROR_FILE_NOT_FOUND},
      {0, 433 /* ERROR_NO_SUCH_DEVICE */, 20, false, false, ERROR_FILE_NOT_FOUND},
      {ERROR_FILE_NOT_FOUND, 0, 0, false, false, ERROR_FILE_NOT_FOUND},
      {ERROR_DEVICE_NOT_CONNECTED, 0, 0, false, false, ERROR_FILE_NOT_FOUND},
      {433, 0, 0, false, false, ERROR_FILE_NOT_FOUND},
      {ERROR_ACCESS_DENIED, 0, 0, false, false, ERROR_ACCESS_DENIED},
  };
  const std::string path = FirstDiskPath();
  for (const Case& c : cases) {
    windows_->diskOpenError = c.openError;
    windows_->passThroughError = c.error;
    windows_->passThroughMs = c.lastedMs;
    uint8_t inquiry[40] = {};
    const platform::ScsiPassThroughResult result = Inquiry(*backend_, path, inquiry, sizeof inquiry);
    const std::string what = std::to_string(c.openError) + "/" + std::to_string(c.error) + " after " +
                             std::to_string(c.lastedMs) + " ms";
    EXPECT_EQ(result.opened, c.opened) << what;
    EXPECT_FALSE(result.requestOk) << what;
    EXPECT_EQ(result.timedOut, c.timedOut) << what;
    EXPECT_EQ(result.lastError, c.reported) << what;
  }
  windows_->SetLastError(0);  // the thread's last error is the next test's too
  EXPECT_EQ(windows_->OpenHandleCount(), 0u);
}

// The shared lock: made with a DACL that lets the system, the administrators
// and the user in, whoever makes it; opened asking only for what waiting and
// releasing need.
TEST_F(BuiltinWindows, TheSharedLockLetsEveryProgramOfTheUserIn) {
  // The user, as the system has it.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<uint64_t> user((size + 7) / 8);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  LPWSTR sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid));
  const std::wstring expected = std::wstring(L"D:(A;;0x1F0001;;;SY)(A;;0x1F0001;;;BA)(A;;0x1F0001;;;") + sid + L")";
  LocalFree(sid);

  const std::string name = "velmar-win32-test-lock-" + std::to_string(GetCurrentProcessId());
  const platform::Handle made = backend_->OpenOrCreateNamedMutex(name);
  ASSERT_NE(made, platform::kInvalidHandle);
  win32test::EmulatedWindows::MutexCalls calls = windows_->Mutexes();
  EXPECT_EQ(calls.openAccess, static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
  EXPECT_TRUE(calls.sddl == expected);
  EXPECT_TRUE(calls.createdWithDescriptor);
  // The mutex carries that DACL and no label.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(reinterpret_cast<HANDLE>(made), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &text, nullptr));
  // The system writes the access mask in its own case.
  auto upper = [](std::wstring t) {
    for (wchar_t& c : t) c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    return t;
  };
  const std::wstring carried(text);
  EXPECT_TRUE(upper(carried) == upper(expected)) << std::string(carried.begin(), carried.end());
  LocalFree(text);
  LocalFree(descriptor);

  const platform::Handle opened = backend_->OpenOrCreateNamedMutex(name);
  ASSERT_NE(opened, platform::kInvalidHandle);
  calls = windows_->Mutexes();
  EXPECT_EQ(calls.openAccess, static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
  EXPECT_EQ(backend_->WaitNamedMutex(opened, 1000), platform::MutexWait::Acquired);
  backend_->ReleaseNamedMutex(opened);
  EXPECT_EQ(trace_.Text(), "");
  CloseHandle(reinterpret_cast<HANDLE>(opened));
  CloseHandle(reinterpret_cast<HANDLE>(made));
}

TEST_F(BuiltinWindows, SystemServices) {
  EXPECT_EQ(backend_->WindowsDirectory(), "C:\\WINDOWS");
  backend_->SleepMs(500);
  EXPECT_EQ(windows_->SleptMs(), 500u);
  backend_->DebugOut("line\n");
  EXPECT_EQ(windows_->DebugOutput(), "line\n");
  platform::DevNode root = 0;
  uint32_t status = 0;
  ASSERT_TRUE(backend_->LocateRootNode(root, status));
  std::string id;
  EXPECT_TRUE(backend_->GetNodeDeviceId(root, id));
  EXPECT_EQ(id, "HTREE\\ROOT\\0");
}

// The system's own calls, as forwarded: whatever the Windows running the test
// has, lists are obtainable, a path that names nothing does not open, the
// named mutex works.
TEST(Win32System, TheForwardedCallsReachTheSystem) {
  win32platform::Win32Backend system;
  std::vector<platform::InterfaceEntry> interfaces;
  EXPECT_TRUE(system.ListHubInterfaces(interfaces));
  EXPECT_TRUE(system.ListDiskInterfaces(interfaces));
  std::vector<platform::DevNode> nodes;
  EXPECT_TRUE(system.ListDiskDriveNodes(nodes));
  uint32_t lastError = 0;
  EXPECT_EQ(system.OpenHub("\\\\.\\velmar-no-such-hub", lastError), platform::kInvalidHandle);
  EXPECT_NE(lastError, 0u);
  const platform::ScsiPassThroughResult result =
      system.ScsiPassThrough("\\\\.\\velmar-no-such-disk", platform::ScsiPassThroughRequest{{0x00}, 6});
  EXPECT_FALSE(result.opened);
  EXPECT_NE(result.lastError, 0u);
  EXPECT_FALSE(system.StorageDeviceNumber("\\\\.\\velmar-no-such-disk").opened);
  EXPECT_FALSE(system.WindowsDirectory().empty());
  const platform::Handle mutex = system.OpenOrCreateNamedMutex("velmar-win32-test-mutex");
  ASSERT_NE(mutex, platform::kInvalidHandle);
  EXPECT_EQ(system.WaitNamedMutex(mutex, 1000), platform::MutexWait::Acquired);
  system.ReleaseNamedMutex(mutex);
  system.SleepMs(1);
  system.DebugOut("velmar: debugger output\n");
}

}  // namespace
