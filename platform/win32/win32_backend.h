#pragma once
// The Windows machine behind the platform interface: the Setup API and
// Configuration Manager for the device tree, CreateFileA and DeviceIoControl
// for hubs and disks, the named mutex, the debugger output. Every system call
// goes through a Win32Calls (the system's own unless a test gives another).
//
// The system's replies are bounded here, where their structures are known:
// a length or size that does not fit its structure or buffer, or a name that
// does not convert to the system code page exactly, fails the operation with
// a trace line. A pass-through goes as the adapter behind the disk takes it
// (its alignment, the pages it maps, its longest transfer); one longer than
// it takes is not sent, with a trace line. Every rule of the algorithms stays
// in the layers above.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_calls.h"

namespace win32platform {

class Win32Backend : public platform::Backend {
public:
  explicit Win32Backend(Win32Calls& calls = SystemCalls());

  void DebugOut(std::string_view text) override;
  void SleepMs(uint32_t ms) override;
  platform::Handle OpenOrCreateNamedMutex(const std::string& name) override;
  platform::MutexWait WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) override;
  void ReleaseNamedMutex(platform::Handle mutex) override;

  bool ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) override;
  bool ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) override;
  bool ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) override;
  bool LocateRootNode(platform::DevNode& root, uint32_t& status) override;
  bool GetChildNode(platform::DevNode node, platform::DevNode& child) override;
  bool GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) override;
  bool GetParentNode(platform::DevNode node, platform::DevNode& parent) override;
  bool GetNodeDeviceId(platform::DevNode node, std::string& id) override;
  bool GetNodeDriverKey(platform::DevNode node, std::string& key) override;
  bool ReenumerateNode(platform::DevNode node, uint32_t& status) override;

  platform::Handle OpenHub(const std::string& path, uint32_t& lastError) override;
  void CloseHub(platform::Handle hub) override;
  bool HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) override;
  bool HubConnectionInformation(platform::Handle hub, uint32_t port, platform::HubConnection& connection) override;
  bool HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) override;
  bool HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) override;

  platform::ScsiPassThroughResult ScsiPassThrough(const std::string& path,
                                                  const platform::ScsiPassThroughRequest& request) override;
  platform::DeviceNumberResult StorageDeviceNumber(const std::string& path) override;

  std::string AccessHint() const override;
  std::string WindowsDirectory() override;

private:
  bool ListInterfaces(const GUID& interfaceClass, std::vector<platform::InterfaceEntry>& interfaces);
  std::optional<std::string> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data);
  // UTF-16 text from the system (at most units units, up to its first NUL)
  // in the system code page; nothing when it does not convert exactly.
  std::optional<std::string> Narrow(const wchar_t* text, size_t units, const char* what);
  HANDLE OpenDevice(const std::string& path, DWORD& lastError);
  void NoteRefusal(uint32_t error);
  // The named mutex's security descriptor (LocalFree it), or nothing.
  PSECURITY_DESCRIPTOR LockDescriptor();

  // What the adapter behind a disk takes in one pass-through request: the
  // data buffer's address ANDed with alignmentMask must be 0, the buffer may
  // span at most maximumPages pages, and maximumTransfer bytes move at most.
  struct AdapterLimits {
    uint32_t alignmentMask = 0;
    uint32_t maximumPages = 0;
    uint32_t maximumTransfer = 0;
  };
  AdapterLimits LimitsOf(HANDLE device, const std::string& path);
  AdapterLimits QueryAdapter(HANDLE device, const std::string& path);

  Win32Calls& calls_;
  std::atomic<bool> accessDenied_{false};
  // The adapters' answers by disk interface path, asked once per disk per
  // scan (the disk is opened for every request). Forgotten when the disk
  // interfaces are listed again, which every scan does before it sends
  // anything: a path listed then may name a drive plugged in since, behind
  // another adapter. Requests of several threads share it.
  std::mutex adaptersMutex_;
  std::map<std::string, AdapterLimits> adapters_;
};

}  // namespace win32platform
