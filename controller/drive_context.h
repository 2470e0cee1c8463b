#pragma once
// One drive as the controller layer and the reports see it: the drive object
// the transport reaches it through (its tunnel, table buffers, bad unit map
// and counters, transport/drive.h), and what the parameter readout learnt of
// it. Every drive has a context of its own, handed down to each readout,
// analysis and report, so drives read on different threads share none of it.

#include <cstdint>

#include "transport/drive.h"

// Flash settings, from the parameter area and the info page.
struct FlashSet {
  uint8_t ucFlashVendor;
  uint8_t ucFlashType;
  uint16_t wBlocks;         // blocks per die
  uint16_t wPages;          // pages per block
  uint16_t wPageSize;       // KiB
  uint8_t ucSectorsPerPage; // 2 x low byte of wPageSize, kept to 8 bits
  uint8_t ucDiePerCE;
  uint8_t ucCE;             // CEs per flash package
  uint8_t ucPlanes;         // also the flash blocks in one block unit
  uint16_t wExtendBlocks;   // the controller does not report it: stays 0
  uint8_t ucLdpcMode;
  uint8_t ucBlockAttribute; // traced only
  uint8_t ucChannel;
  uint8_t ucBankNum;
  char szFlashModel[32];    // not necessarily zero-terminated
  uint16_t wInfoWords[384];
  uint8_t ucBankMap[8];     // all 8 bytes the controller keeps
  uint8_t ucChannelMap[8];
};

struct FwSet {
  uint16_t wDefRatio;   // tenths of a percent
  uint16_t wResRatio;   // tenths of a percent
  char szFwVersion[64]; // not necessarily zero-terminated
};

// The customize versions as "%04X" texts (up to 8 digits).
struct Variable {
  char SyS_FM_CUSTOMIZE_Ver[12];
  char SyS_FM_CUSTOMIZE_FEATURE_Ver[12];
};

struct DriveContext {
  explicit DriveContext(Drive& d) : drive(d) {}

  Drive& drive;  // the drive every request of a readout goes to
  FlashSet flashSet = {};
  FwSet fwSet = {};
  Variable variable = {};
};
