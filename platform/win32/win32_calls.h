#pragma once
// The Win32 functions the Windows backend calls, each a virtual forward with
// the function's own name, arguments and structures. The default of every one
// calls the system unchanged; tests override them to answer from an emulated
// machine, so that what the backend makes of the system's replies (sizes,
// lengths, names, statuses) runs under test.
//
// Calls may come from several threads (the worker sends SCSI commands while
// the user-interface thread waits), as with the system itself.

// <initguid.h> first wherever the interface class GUIDs must be defined: the
// backend's source does that.
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <sddl.h>

namespace win32platform {

class Win32Calls {
public:
  virtual ~Win32Calls() = default;

  // Setup API: interface and device lists.
  virtual HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
  virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                           DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData);
  virtual BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                                PDWORD requiredSize, PSP_DEVINFO_DATA device);
  virtual BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device);
  virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

  // Configuration Manager: the device tree.
  virtual CONFIGRET CM_Locate_DevNodeA(PDEVINST node, DEVINSTID_A deviceId, ULONG flags);
  virtual CONFIGRET CM_Get_Child(PDEVINST child, DEVINST node, ULONG flags);
  virtual CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST node, ULONG flags);
  virtual CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags);
  virtual CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST node, ULONG flags);
  virtual CONFIGRET CM_Get_Device_IDA(DEVINST node, PSTR buffer, ULONG length, ULONG flags);
  virtual CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                                      PULONG length, ULONG flags);
  virtual CONFIGRET CM_Reenumerate_DevNode(DEVINST node, ULONG flags);

  // Files and device I/O: hubs and disks.
  virtual HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
  virtual BOOL CloseHandle(HANDLE handle);
  virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               LPDWORD returned, LPOVERLAPPED overlapped);
  virtual DWORD GetLastError();
  virtual void SetLastError(DWORD error);

  // The named mutex.
  virtual HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
  virtual HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
  virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
  virtual BOOL ReleaseMutex(HANDLE mutex);

  // Security: the process's user and the mutex's security descriptor.
  virtual HANDLE GetCurrentProcess();
  virtual BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
  virtual BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                                   DWORD size, PDWORD returnedSize);
  virtual BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
  virtual BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                                    PSECURITY_DESCRIPTOR* descriptor, PULONG size);
  virtual HLOCAL LocalFree(HLOCAL memory);

  // Text and system.
  virtual UINT GetACP();
  virtual int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR narrow, int narrowSize,
                                  LPCCH defaultChar, LPBOOL usedDefaultChar);
  virtual UINT GetSystemWindowsDirectoryA(LPSTR buffer, UINT size);
  virtual void OutputDebugStringA(LPCSTR text);
  virtual void Sleep(DWORD milliseconds);
  // The clock the backend times system calls with, in milliseconds.
  virtual ULONGLONG GetTickCount64();
};

// The system's own calls.
Win32Calls& SystemCalls();

}  // namespace win32platform
