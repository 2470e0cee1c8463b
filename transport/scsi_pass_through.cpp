/*
 * Carries single CDBs to a drive and turns the platform's answer into a result code. ReadCommand
 * and WriteCommand hold the shared work: the read-only guard first, then the framed request
 * through a send callable, then the checks on the result. The path-level sends give them the
 * backend itself, while ScsiCdbPassThrough gives them the drive and also keeps its counters. Those
 * counters, timeOutsInARow and failedCommands, live in the Drive and link the calls: three
 * time-outs in a row close the drive to ScsiCdbPassThrough until TryDriveAgain sets the run back
 * to 0.
 */
#include "transport/scsi_pass_through.h"

#include <array>
#include <atomic>
#include <cstring>

#include "foundation/trace.h"
#include "platform/platform.h"
#include "transport/drive.h"
#include "transport/read_only_guard.h"

namespace {

// What became of a request beyond its result: whether it reached the
// platform, and whether the drive then let it time out.
struct Delivery {
  bool sent = false;
  bool timedOut = false;
};

// A transfer of exactly one byte always travels as two: a read hands back
// the first byte, a write sends the byte followed by 0.
constexpr uint32_t kBounceLength = 2;

// cdbLength bytes are copied without a check, so it must be no more than request.cdb holds. The
// CDB is copied but the data buffer is only pointed to, so it has to outlive the send.
platform::ScsiPassThroughRequest Frame(const uint8_t* cdb, uint8_t cdbLength, platform::ScsiDirection direction,
                                       uint8_t* buffer, uint32_t length, uint32_t timeOutSeconds) {
  platform::ScsiPassThroughRequest request;
  std::memcpy(request.cdb, cdb, cdbLength);
  request.cdbLength = cdbLength;
  request.pathId = kScsiPathId;
  request.targetId = kScsiTargetId;
  request.lun = kScsiLun;
  request.direction = direction;
  request.buffer = buffer;
  request.length = length;
  request.timeOutSeconds = timeOutSeconds;
  return request;
}

// send carries one framed request to the disk at devicePath: a drive's own
// way (Drive::Send) or a backend's, for a path-level send.
template <class SendFn>
int ReadCommand(const SendFn& send, const std::string& devicePath, const uint8_t* cdb, uint8_t cdbLength, uint8_t* buffer,
                uint32_t length, uint32_t& transferred, uint32_t timeOutSeconds, Delivery& delivery) {
  // The guard judges the caller's own length, before a single byte is widened to two. A refusal
  // returns with delivery and transferred untouched, which is how ScsiCdbPassThrough tells it from
  // a failed send.
  if (!AdmitCommand(cdb, cdbLength, true, buffer, length)) return 0;
  uint8_t bounce[kBounceLength] = {};
  const bool bounced = length == 1;
  const platform::ScsiPassThroughResult result =
      send(Frame(cdb, cdbLength, platform::ScsiDirection::In, bounced ? bounce : buffer,
                 bounced ? kBounceLength : length, timeOutSeconds));
  // Set ahead of the open check, so a path that could not be opened counts as sent and, without a
  // time-out, ends a run of them.
  delivery = {true, result.timedOut};
  if (!result.opened) {
    TracePrint("ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = %s\r\n", devicePath.c_str());
    return 0;
  }
  // Copied whether or not the request succeeded; since bounce starts as zeros, buffer[0] becomes 0
  // when nothing arrived.
  if (bounced) buffer[0] = bounce[0];
  transferred = result.transferred;
  if (result.requestOk && result.lastError == 0) return 1;
  TracePrint("LastError(ReadSCSICommandWithTimeOutValue)[1] = %d\r\n", static_cast<int>(result.lastError));
  return 0;
}

template <class SendFn>
int WriteCommand(const SendFn& send, const std::string& devicePath, const uint8_t* cdb, uint8_t cdbLength, const uint8_t* buffer,
                 uint32_t length, uint32_t& transferred, uint32_t timeOutSeconds, Delivery& delivery) {
  if (!AdmitCommand(cdb, cdbLength, false, buffer, length)) return 0;
  const bool bounced = length == 1;
  uint8_t bounce[kBounceLength] = {bounced ? buffer[0] : uint8_t{0}, 0};
  // The platform only reads a buffer it sends.
  uint8_t* data = bounced ? bounce : const_cast<uint8_t*>(buffer);
  const platform::ScsiPassThroughResult result = send(
      Frame(cdb, cdbLength, platform::ScsiDirection::Out, data, bounced ? kBounceLength : length, timeOutSeconds));
  delivery = {true, result.timedOut};
  if (!result.opened) {
    TracePrint("WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = %s\r\n", devicePath.c_str());
    return 0;
  }
  transferred = result.transferred;
  // Unlike a read, a write fails on any nonzero SCSI status, even when the request itself ended
  // without an error code.
  if (result.scsiStatus != 0) {
    TracePrint("SCSI Status Fail = %d\n", result.scsiStatus);
    TracePrint("LastError(WriteSCSICommandWithTimeOutValue)[0] = %d\n", static_cast<int>(result.lastError));
    return 0;
  }
  if (result.requestOk && result.lastError == 0) return 1;
  TracePrint("LastError(WriteSCSICommandWithTimeOutValue)[1] = %d\r\n", static_cast<int>(result.lastError));
  return 0;
}

// A path-level send goes straight to the backend.
auto BackendSend(platform::Backend& backend, const std::string& devicePath) {
  // Both arguments are captured by reference, so the callable must not outlive the call it is made
  // for.
  return [&backend, &devicePath](const platform::ScsiPassThroughRequest& request) {
    return backend.ScsiPassThrough(devicePath, request);
  };
}

auto DriveSend(const Drive& drive) {
  return [&drive](const platform::ScsiPassThroughRequest& request) { return drive.Send(request); };
}

}  // namespace

int ReadSCSICommandWithTimeOutValue(platform::Backend& backend, const std::string& devicePath, const uint8_t* cdb, uint8_t cdbLength,
                                    uint8_t* buffer, uint32_t length, uint32_t& transferred,
                                    uint32_t timeOutSeconds) {
  // delivery is dropped here: a path-level send neither asks whether a drive has stopped answering
  // nor changes its run of time-outs.
  Delivery delivery;
  return ReadCommand(BackendSend(backend, devicePath), devicePath, cdb, cdbLength, buffer, length, transferred,
                     timeOutSeconds, delivery);
}

int WriteSCSICommandWithTimeOutValue(platform::Backend& backend, const std::string& devicePath, const uint8_t* cdb, uint8_t cdbLength,
                                     const uint8_t* buffer, uint32_t length, uint32_t& transferred,
                                     uint32_t timeOutSeconds) {
  Delivery delivery;
  return WriteCommand(BackendSend(backend, devicePath), devicePath, cdb, cdbLength, buffer, length, transferred,
                      timeOutSeconds, delivery);
}

int ScsiCdbPassThrough(Drive& drive, uint8_t read, const uint8_t* cdb, uint8_t cdbLength, uint8_t* buffer,
                       uint32_t length) {
  const std::string& path = drive.DevicePath();
  // This end adds nothing to failedCommands; only the -2 results are counted.
  if (path.empty() || path.front() == '\0') {
    TracePrint("ScsiCdbPassThrough 0 \r\n");
    return -1;
  }
  const int port = drive.Port();
  if (DriveStoppedAnswering(drive)) {
    TracePrint("######### - [%d] stopped answering: SCSI command %02Xh not sent\n", port, cdbLength ? cdb[0] : 0);
    // Counted although nothing was sent, so that a report built from skipped commands still shows
    // up as incomplete in FailedCommandCount.
    ++drive.failedCommands;
    return -2;
  }
  uint32_t transferred = 0;
  Delivery delivery;
  const int result =
      read ? ReadCommand(DriveSend(drive), path, cdb, cdbLength, buffer, length, transferred, kScsiTimeOutSeconds, delivery)
           : WriteCommand(DriveSend(drive), path, cdb, cdbLength, buffer, length, transferred, kScsiTimeOutSeconds, delivery);
  // Any other end of a request breaks a run of time-outs; a command the
  // guard refused never reached the drive and leaves it as it was.
  if (delivery.timedOut) {
    // Equality makes the trace appear once, at the third time-out: the run goes 1, 2, 3, and later
    // commands stop at the check above.
    if (++drive.timeOutsInARow == kTimeOutsInARow)
      TracePrint("######### - [%d] %d time-outs in a row: nothing more is sent to the drive\n", port,
                 kTimeOutsInARow);
  } else if (delivery.sent) {
    drive.timeOutsInARow = 0;
  }
  if (result) return result;
  TracePrint("ScsiCdbPassThrough -2 \r\n");
  ++drive.failedCommands;
  return -2;
}

uint64_t FailedCommandCount(const Drive& drive) { return drive.failedCommands.load(); }

bool DriveStoppedAnswering(const Drive& drive) { return drive.timeOutsInARow >= kTimeOutsInARow; }

bool LastRequestTimedOut(const Drive& drive) { return drive.timeOutsInARow > 0; }

void TryDriveAgain(Drive& drive) { drive.timeOutsInARow = 0; }
