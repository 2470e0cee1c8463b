/*
 * Hands each call to the global Win32 function of the same name and returns its result untouched,
 * with no check, retry or translation of errors. The leading :: is needed in every body: without
 * it the name would resolve to the member itself and the call would recurse without end. The
 * object holds no data, so sequences such as size query, fetch and release are the caller's to
 * keep in order. SystemCalls gives out the one shared instance.
 */
#include "platform/win32/win32_calls.h"

namespace win32platform {

// Failure is INVALID_HANDLE_VALUE, not null. A set that was opened has to be ended with
// SetupDiDestroyDeviceInfoList.
HDEVINFO Win32Calls::SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
  return ::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
}

// The caller sets interfaceData's cbSize first, then counts index up from 0 until the call returns
// FALSE.
BOOL Win32Calls::SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                             DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData) {
  return ::SetupDiEnumDeviceInterfaces(set, device, interfaceClass, index, interfaceData);
}

// Usually called twice: with no detail buffer it returns FALSE and puts the needed bytes in
// requiredSize, then it fills a buffer of that size. The detail's cbSize is the size of the fixed
// structure, not of the buffer.
BOOL Win32Calls::SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                                  PDWORD requiredSize, PSP_DEVINFO_DATA device) {
  return ::SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, detailSize, requiredSize, device);
}

BOOL Win32Calls::SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device) {
  return ::SetupDiEnumDeviceInfo(set, index, device);
}

BOOL Win32Calls::SetupDiDestroyDeviceInfoList(HDEVINFO set) { return ::SetupDiDestroyDeviceInfoList(set); }

// The CM_ calls report through their CONFIGRET result, so GetLastError tells nothing about their
// failures.
CONFIGRET Win32Calls::CM_Locate_DevNodeA(PDEVINST node, DEVINSTID_A deviceId, ULONG flags) {
  return ::CM_Locate_DevNodeA(node, deviceId, flags);
}

CONFIGRET Win32Calls::CM_Get_Child(PDEVINST child, DEVINST node, ULONG flags) {
  return ::CM_Get_Child(child, node, flags);
}

CONFIGRET Win32Calls::CM_Get_Sibling(PDEVINST sibling, DEVINST node, ULONG flags) {
  return ::CM_Get_Sibling(sibling, node, flags);
}

CONFIGRET Win32Calls::CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags) {
  return ::CM_Get_Parent(parent, node, flags);
}

// The length leaves out the terminating null: for an ID of 20 characters the buffer needs 21.
CONFIGRET Win32Calls::CM_Get_Device_ID_Size(PULONG length, DEVINST node, ULONG flags) {
  return ::CM_Get_Device_ID_Size(length, node, flags);
}

CONFIGRET Win32Calls::CM_Get_Device_IDA(DEVINST node, PSTR buffer, ULONG length, ULONG flags) {
  return ::CM_Get_Device_IDA(node, buffer, length, flags);
}

CONFIGRET Win32Calls::CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                                        PULONG length, ULONG flags) {
  return ::CM_Get_DevNode_Registry_PropertyA(node, property, type, buffer, length, flags);
}

CONFIGRET Win32Calls::CM_Reenumerate_DevNode(DEVINST node, ULONG flags) {
  return ::CM_Reenumerate_DevNode(node, flags);
}

// Failure is INVALID_HANDLE_VALUE here, while the two mutex calls below return null; one test does
// not fit both.
HANDLE Win32Calls::CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile) {
  return ::CreateFileA(path, access, shareMode, security, disposition, flags, templateFile);
}

BOOL Win32Calls::CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

BOOL Win32Calls::DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD returned, LPOVERLAPPED overlapped) {
  return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
}

// The last error belongs to the calling thread and later calls may overwrite it, so it is read
// straight after the call that failed, before any cleanup.
DWORD Win32Calls::GetLastError() { return ::GetLastError(); }

void Win32Calls::SetLastError(DWORD error) { ::SetLastError(error); }

HANDLE Win32Calls::OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) { return ::OpenMutexA(access, inherit, name); }

HANDLE Win32Calls::CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  return ::CreateMutexA(security, initialOwner, name);
}

// WAIT_ABANDONED also makes the caller the mutex's owner, so ReleaseMutex is due then too, from
// the same thread.
DWORD Win32Calls::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}

BOOL Win32Calls::ReleaseMutex(HANDLE mutex) { return ::ReleaseMutex(mutex); }

HANDLE Win32Calls::GetCurrentProcess() { return ::GetCurrentProcess(); }

BOOL Win32Calls::OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  return ::OpenProcessToken(process, access, token);
}

BOOL Win32Calls::GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                                     DWORD size, PDWORD returnedSize) {
  return ::GetTokenInformation(token, informationClass, information, size, returnedSize);
}

// The system allocates the text; the caller gives it back through LocalFree, as with the security
// descriptor below.
BOOL Win32Calls::ConvertSidToStringSidW(PSID sid, LPWSTR* text) { return ::ConvertSidToStringSidW(sid, text); }

BOOL Win32Calls::ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                                      PSECURITY_DESCRIPTOR* descriptor, PULONG size) {
  return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, revision, descriptor, size);
}

HLOCAL Win32Calls::LocalFree(HLOCAL memory) { return ::LocalFree(memory); }

UINT Win32Calls::GetACP() { return ::GetACP(); }

// A wideLength of -1 counts the terminator too: "abc" gives 4 for a plain single-byte code page. A
// narrowSize of 0 only asks for the size.
int Win32Calls::WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR narrow,
                                    int narrowSize, LPCCH defaultChar, LPBOOL usedDefaultChar) {
  return ::WideCharToMultiByte(codePage, flags, wide, wideLength, narrow, narrowSize, defaultChar, usedDefaultChar);
}

UINT Win32Calls::GetSystemWindowsDirectoryA(LPSTR buffer, UINT size) {
  return ::GetSystemWindowsDirectoryA(buffer, size);
}

void Win32Calls::OutputDebugStringA(LPCSTR text) { ::OutputDebugStringA(text); }

void Win32Calls::Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

ULONGLONG Win32Calls::GetTickCount64() { return ::GetTickCount64(); }

// The local static is built on the first call, which C++ makes safe when threads race for it.
// Callers borrow the reference and do not delete it.
Win32Calls& SystemCalls() {
  static Win32Calls calls;
  return calls;
}

}  // namespace win32platform
