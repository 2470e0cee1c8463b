#pragma once
// The instance record a command is addressed to. Instance numbers are 8 bits
// wide but only 128 records exist; a number past them names no drive.

#include <cstdint>

#include "foundation/registry.h"

inline InstanceRecord* InstanceRecordOf(uint8_t instance) {
  return instance < kPortRecordCount ? &AP_Instance[instance] : nullptr;
}

// The instance's bUSBDevice flag; 0 for a number that names no drive.
inline uint8_t IsUsbInstance(uint8_t instance) {
  const InstanceRecord* record = InstanceRecordOf(instance);
  return record ? record->bUSBDevice : 0;
}
