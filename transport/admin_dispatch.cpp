#include "transport/admin_dispatch.h"

#include "transport/bridge_admin.h"
#include "transport/instance.h"

int VC_STD_IdentifyCmd(uint8_t instance, uint8_t* buffer, uint8_t cns) {
  if (!IsUsbInstance(instance)) return 2;
  if (VC_Bridge_IdentifyCmd(instance, buffer, cns) == 1) return 1;
  return VC_Bridge_IdentifyCmd(instance, buffer, cns) == 1 ? 1 : 2;
}

int GetLogPage(uint8_t instance, uint8_t* buffer, uint8_t logId, uint16_t dwordCount) {
  if (!IsUsbInstance(instance)) return 2;
  return VC_Bridge_GetLogPageCmd(instance, buffer, logId, dwordCount) == 1 ? 1 : 2;
}
