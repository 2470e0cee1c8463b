#pragma once
// SCSI pass-through: the bottom of the road every command takes to a drive.
// Each call opens the drive's disk interface path, sends one CDB with a
// time-out and closes the path again; nothing is retried here.
//
// Return convention of the transport, the routines' own: a command (VC_*)
// returns int 1 on success and 2 on failure; the path-level sends below return
// 1 on success and 0 (or a negative reason) on failure; a bridge phase or a
// helper returns bool, true on success. A failure leaves its trace line.

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "transport/drive.h"

// The time-out of every command sent through ScsiCdbPassThrough.
constexpr uint32_t kScsiTimeOutSeconds = 10;

// The addressing every CDB is sent with: the bridges answer as target 1.
constexpr uint8_t kScsiPathId = 0;
constexpr uint8_t kScsiTargetId = 1;
constexpr uint8_t kScsiLun = 0;

// The path-level sends go to the backend given, to the path given.
//
// Sends a CDB (at most 16 bytes) that reads length bytes into buffer.
// transferred receives the length the system reports. Returns 1 when the
// request was carried out without an error code, else 0; the SCSI status is
// not looked at: a bridge may hand back good data with a status.
int ReadSCSICommandWithTimeOutValue(platform::Backend& backend, const std::string& devicePath, const uint8_t* cdb,
                                    uint8_t cdbLength, uint8_t* buffer, uint32_t length, uint32_t& transferred,
                                    uint32_t timeOutSeconds);

// Sends a CDB that writes length bytes from buffer, or moves no data when
// length is 0. Returns 1 when the request was carried out without an error
// code and with SCSI status GOOD, else 0.
int WriteSCSICommandWithTimeOutValue(platform::Backend& backend, const std::string& devicePath, const uint8_t* cdb,
                                     uint8_t cdbLength, const uint8_t* buffer, uint32_t length, uint32_t& transferred,
                                     uint32_t timeOutSeconds);

// Sends a CDB to the drive with the 10-second time-out: reads into buffer
// when read is nonzero, else writes from it. Returns 1 on success, -1 when
// the drive has no device path, -2 when the command failed. A drive whose
// last kTimeOutsInARow requests all timed out has stopped answering: nothing
// more is sent to it (each command fails at once with a trace line) until
// TryDriveAgain.
int ScsiCdbPassThrough(Drive& drive, uint8_t read, const uint8_t* cdb, uint8_t cdbLength, uint8_t* buffer,
                       uint32_t length);

// How many commands sent to the drive have failed (-2) since it was made,
// from any thread: a front end compares the count before and after a drive's
// reports to know whether any of them is incomplete.
uint64_t FailedCommandCount(const Drive& drive);

// A drive that stops answering would otherwise cost every later command its
// whole time-out (minutes for one refresh).
constexpr int kTimeOutsInARow = 3;
// Whether the drive has stopped answering: nothing is sent to it.
bool DriveStoppedAnswering(const Drive& drive);
// Whether the last request that reached the drive timed out (so it may have
// stopped answering before the rule above applied).
bool LastRequestTimedOut(const Drive& drive);
// Sends to the drive again: the next scan, or a refresh the user starts.
void TryDriveAgain(Drive& drive);
