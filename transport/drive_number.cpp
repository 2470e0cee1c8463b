/*
 * Asks the platform backend for a path's storage device number and returns it signed, so that -1
 * can stand for failure. Opening is checked before the query's result, so each failure traces its
 * own line.
 */
#include "transport/drive_number.h"

#include "foundation/trace.h"
#include "platform/platform.h"

int32_t GetPhysicalDriveNumber(platform::Backend& backend, const std::string& devicePath) {
  const platform::DeviceNumberResult result = backend.StorageDeviceNumber(devicePath);
  if (!result.opened) {
    TracePrint("######### - INVALID_HANDLE_VALUE!\n");
    return -1;
  }
  if (!result.ok) {
    TracePrint("DeviceIoControl %s failed:%d\n", devicePath.c_str(), static_cast<int>(result.lastError));
    return -1;
  }
  const int32_t number = static_cast<int32_t>(result.deviceNumber);
  TracePrint("######### - diskNumber.DeviceNumber is %d\n", number);
  return number;
}
