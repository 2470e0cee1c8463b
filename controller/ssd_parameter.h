#pragma once
// The controller's description of itself: the 4096-byte parameter area in
// controller RAM and the info page of the firmware's code block, read into
// the drive's context. Every controller report of a refresh takes its
// geometry from the three records there.
//
// Return convention of the controller layer: a readout or an analysis returns
// bool, true when it could read what it needs; a failure leaves its trace line.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "controller/drive_context.h"


// The first 16 bytes of a code block's info page.
extern const uint8_t kCodeBlockSignature[16];

// Size of the work buffer every page read needs.
constexpr size_t kWorkBufferSize = 0x40000;

// Page numbers of channel m's tables in wInfoWords.
constexpr int kDefectTableWord = 9;
constexpr int kEarlyTableWord = 17;
constexpr int kRemapTableWord = 25;
constexpr int kVRemapTableWord = 33;

// Decodes a 4096-byte parameter area into the drive's three records and the
// two code block copies of channel 0, bank 0, with the readout's trace lines.
void DecodeParameterArea(const uint8_t* ram, DriveContext& drive, uint16_t (&codeBlockCopies)[2]);

// Reads the parameter area and the info page of the drive into its three
// records and its wCodeBlock. False when the parameter area cannot
// be read (nothing changed) or the drive reports 0 planes. A drive whose
// info page is not found gets an empty flash model and zero info words.
// buffer: kWorkBufferSize bytes; on return it holds the last page read.
bool VP_GetSSDParameter(DriveContext& drive, uint8_t* buffer);

// Reads one page into a cleared work buffer. ucChMap 0 reads every channel,
// channel c's page into slot c (c x ucSectorsPerPage x 512); any other value
// reads that channel into slot 0. wBlock is only traced. A read of 0
// sectors, or one whose slot does not fit the buffer, fails.
bool VA_SysReadPage(const DriveContext& drive, uint8_t ucChMap, uint8_t ucBank, uint16_t wBlockUnit, uint16_t wBlock,
                    uint16_t wPageNo, uint8_t bLDPCmode, uint8_t bScramble, uint8_t* buffer, uint32_t sectors);

// A copy of the code block whose info page carries the signature. Its
// further pages are read with this channel, bank, block and block unit.
struct CodeBlockHit {
  uint8_t channel;
  uint8_t bank;
  uint16_t block;
  uint16_t blockUnit;
};

// Walks the code block candidates (channel, then bank, then copy) and hands
// each signed one to visit, which returns true to stop the walk. Returns
// true when visit stopped it.
bool VP_FindCodeBlock(const DriveContext& drive, uint8_t* buffer,
                      const std::function<bool(const CodeBlockHit&)>& visit);
