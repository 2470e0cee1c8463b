/*
 * Passes both commands to the bridge layer and folds any result but 1 into 2; only Identify is
 * sent again, into the same buffer, after a failure.
 */
#include "transport/admin_dispatch.h"

#include "transport/bridge_admin.h"
#include "transport/drive.h"

int VC_STD_IdentifyCmd(Drive& drive, uint8_t* buffer, uint8_t cns) {
  if (!drive.bUSBDevice) return 2;
  if (VC_Bridge_IdentifyCmd(drive, buffer, cns) == 1) return 1;
  return VC_Bridge_IdentifyCmd(drive, buffer, cns) == 1 ? 1 : 2;
}

int GetLogPage(Drive& drive, uint8_t* buffer, uint8_t logId, uint16_t dwordCount) {
  if (!drive.bUSBDevice) return 2;
  return VC_Bridge_GetLogPageCmd(drive, buffer, logId, dwordCount) == 1 ? 1 : 2;
}
