#pragma once
// The Win32 calls of the Windows backend answered by an emulated machine of
// sim/, as Windows answers them: the Setup API lists its hub and disk
// interfaces and disk drive nodes (structure sizes checked as the system
// checks them), the Configuration Manager walks its device tree, the hubs
// answer their I/O controls with the system's structures (ActualLength and
// the bytes returned as the hub driver sets them, names in UTF-16), and each
// SCSI_PASS_THROUGH_DIRECT is decoded as the storage stack does and handed to
// the emulated drive.
//
// Each disk sits behind an adapter that reports its alignment mask and
// transfer limits (IOCTL_STORAGE_QUERY_PROPERTY) and, as Windows does, turns
// down a pass-through whose data buffer misses the mask, spans more pages
// than it maps or is longer than it takes (ERROR_INVALID_PARAMETER).
//
// Mutexes, security descriptors, code page conversion and the debugger output
// stay the system's (under wine, wine's), recorded on the way; the code page
// is the emulation's (1252 unless a test sets another), and waits, requests
// that time out and failures a test imposes only advance a virtual clock.
//
// A test can change a reply after it is made (Tamper*), to give the backend
// what a faulty or hostile system would.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32_calls.h"
#include "sim/device_tree.h"
#include "sim/drive_set.h"
#include "sim/machine.h"

namespace win32test {

class EmulatedWindows : public win32platform::Win32Calls {
public:
  // The machine must be finalized, outlive this object and stay where it is.
  explicit EmulatedWindows(sim::Machine& machine);

  sim::DriveSet& Drives() { return drives_; }
  const sim::DeviceTree& Tree() const { return tree_; }

  // Device information sets and handles not yet released.
  size_t OpenSetCount() const;
  size_t OpenHandleCount() const;
  // Every wait asked for, in milliseconds, summed.
  uint64_t SleptMs() const { return sleptMs_; }
  // Everything written to the debugger output.
  std::string DebugOutput() const;
  // The arguments of the last CreateFileA.
  struct OpenCall {
    std::string path;
    DWORD access = 0, shareMode = 0, disposition = 0;
  };
  OpenCall LastOpen() const;

  // What the test changes in the system's replies.
  UINT codePage = 1252;
  bool failConversions = false;  // WideCharToMultiByte fails
  DWORD diskOpenError = 0;       // non-zero: disks do not open, with this error
  // Called after an I/O control was answered, with its output buffer.
  std::function<void(DWORD code, void* out, DWORD outSize, DWORD& returned)> tamperIoControl;
  // Called after an interface detail query, with the size it reports.
  std::function<void(DWORD& requiredSize)> tamperDetailSize;
  // Called after a device ID size query.
  std::function<void(ULONG& length)> tamperDeviceIdSize;
  // Called with a node's driver key before its property is read.
  std::function<void(std::string& key)> tamperDriverKey;
  // The device lists start over at their end instead of ending.
  bool endlessLists = false;
  // The adapter behind every disk, unless adapters has one for its path.
  struct Adapter {
    ULONG alignmentMask = 0;
    ULONG maximumTransferLength = 0x200000;
    ULONG maximumPhysicalPages = 513;
  };
  Adapter adapter;
  std::map<std::string, Adapter> adapters;
  bool failAdapterQuery = false;  // the adapter query fails (ERROR_INVALID_FUNCTION)
  // Non-zero: every pass-through fails with this error, after lasting
  // passThroughMs on the clock.
  DWORD passThroughError = 0;
  DWORD passThroughMs = 0;
  // Adapter queries answered.
  size_t AdapterQueries() const { return adapterQueries_; }
  // What the named mutex calls received.
  struct MutexCalls {
    std::wstring sddl;                // the last security descriptor text converted
    bool createdWithDescriptor = false;  // the last CreateMutexA had a security descriptor
    DWORD openAccess = 0;             // the access the last OpenMutexA asked for
  };
  MutexCalls Mutexes() const;

  HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) override;
  BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass, DWORD index,
                                   PSP_DEVICE_INTERFACE_DATA interfaceData) override;
  BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                        PDWORD requiredSize, PSP_DEVINFO_DATA device) override;
  BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device) override;
  BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override;

  CONFIGRET CM_Locate_DevNodeA(PDEVINST node, DEVINSTID_A deviceId, ULONG flags) override;
  CONFIGRET CM_Get_Child(PDEVINST child, DEVINST node, ULONG flags) override;
  CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST node, ULONG flags) override;
  CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags) override;
  CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST node, ULONG flags) override;
  CONFIGRET CM_Get_Device_IDA(DEVINST node, PSTR buffer, ULONG length, ULONG flags) override;
  CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type, PVOID buffer, PULONG length,
                                              ULONG flags) override;
  CONFIGRET CM_Reenumerate_DevNode(DEVINST node, ULONG flags) override;

  HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override;
  BOOL CloseHandle(HANDLE handle) override;
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                       LPOVERLAPPED overlapped) override;
  DWORD GetLastError() override;
  void SetLastError(DWORD error) override;

  BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) override;
  HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) override;
  HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) override;
  BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                            PSECURITY_DESCRIPTOR* descriptor, PULONG size) override;

  UINT GetACP() override;
  int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR narrow, int narrowSize,
                          LPCCH defaultChar, LPBOOL usedDefaultChar) override;
  UINT GetSystemWindowsDirectoryA(LPSTR buffer, UINT size) override;
  void OutputDebugStringA(LPCSTR text) override;
  void Sleep(DWORD milliseconds) override;
  ULONGLONG GetTickCount64() override { return clockMs_; }

private:
  enum class ListKind { DiskInterfaces, HubInterfaces, DiskNodes };
  struct DeviceSet {
    ListKind kind;
    GUID classGuid;
    std::vector<std::string> paths;  // interface lists
    std::vector<DEVINST> nodes;      // disk drive nodes
  };
  struct Opened {
    sim::Hub* hub = nullptr;  // a hub, or else a disk
    std::string path;
    DWORD access = 0;
  };

  const sim::TreeNode* Node(DEVINST node) const;
  DeviceSet* SetOf(HDEVINFO set);
  bool Fail(DWORD error);
  BOOL HubIoControl(sim::Hub& hub, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD& returned);
  BOOL DiskIoControl(const Opened& disk, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     DWORD& returned);
  BOOL PassThrough(const std::string& path, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD& returned);
  Adapter AdapterOf(const std::string& path) const;

  sim::Machine& machine_;
  sim::DeviceTree tree_;
  sim::DriveSet drives_;
  mutable std::mutex mutex_;  // the sets, the handles and the record
  std::map<HDEVINFO, DeviceSet> sets_;
  std::map<HANDLE, Opened> handles_;
  uintptr_t nextSet_ = 0x5e70000;
  uintptr_t nextHubHandle_ = 0x1a0;
  uintptr_t nextDiskHandle_ = 0x10000;
  OpenCall lastOpen_;
  std::string debugOutput_;
  std::atomic<uint64_t> sleptMs_{0};
  std::atomic<uint64_t> clockMs_{86400000};
  std::atomic<size_t> adapterQueries_{0};
  MutexCalls mutexCalls_;
  std::set<HANDLE> systemHandles_;  // handles the system made, closed by the system
};

// Fills a hub's name reply (connection name or driver key name, the same
// layout) as the hub driver does: ActualLength is the length of the whole
// structure with the name; when the caller's buffer is too small, only the
// structure comes back, with the length it needs.
enum class NameKind { Connection, DriverKey };
void FillNameReply(void* out, DWORD outSize, ULONG port, const std::wstring& name, NameKind kind, DWORD& returned);

}  // namespace win32test
