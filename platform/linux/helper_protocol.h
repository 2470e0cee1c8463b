#pragma once
// The frames the programs exchange with velmar-io, the helper that holds
// CAP_SYS_RAWIO. The programs run as the user; when the kernel refuses them a
// bridge's CDB, they hand each request to the helper over a socket and it
// answers. Both ends check every frame: the helper trusts nothing a user's
// process sends it, and the programs trust nothing the helper answers.
//
// A frame is a 32-bit little-endian length followed by that many bytes of
// body. Request body:
//   0  version (1)           1  direction (0 data in, 1 data out)
//   2  CDB length (1..16)    3  disk name length (1..kMaxDiskNameLength)
//   4  CDB, 16 bytes (zero past its length)
//  20  time-out in seconds, 32 bits (kMinTimeOutSeconds..kMaxTimeOutSeconds)
//  24  transfer length, 32 bits (at most kMaxTransferLength)
//  28  the disk's major, 32 bits   32  its minor, 32 bits (as sysfs gives them)
//  36  disk name (an sd name: "sdb"), then for data out the data
// Answer body:
//   0  flags: bit 0 opened, bit 1 request carried out, bit 2 timed out
//   1  SCSI status           2  sense length (0..kMaxSenseLength)   3  0
//   4  error (errno), 32 bits   8  transferred, 32 bits
//  12  data length, 32 bits (data in: at most the transfer length)
//  16  sense, then data
// All numbers are little-endian. The length of a body must match its fields
// exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace linuxplatform::helper {

constexpr uint8_t kVersion = 1;
constexpr size_t kMaxDiskNameLength = 15;
// More than the largest transfer velmar makes (a 256 KiB table page).
constexpr uint32_t kMaxTransferLength = 1u << 20;
constexpr size_t kMaxSenseLength = 32;
// The time-outs a request may ask for: none waits for ever, none past a minute.
constexpr uint32_t kMinTimeOutSeconds = 1;
constexpr uint32_t kMaxTimeOutSeconds = 60;
constexpr size_t kRequestHeaderSize = 36;
constexpr size_t kAnswerHeaderSize = 16;
constexpr size_t kMaxRequestBody = kRequestHeaderSize + kMaxDiskNameLength + kMaxTransferLength;
constexpr size_t kMaxAnswerBody = kAnswerHeaderSize + kMaxSenseLength + kMaxTransferLength;

struct Request {
  std::string disk;  // block device name
  unsigned major = 0, minor = 0;
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  bool dataIn = false;
  uint32_t timeOutSeconds = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;  // data out: length bytes; data in: empty
};

struct Answer {
  bool opened = false;
  bool requestOk = false;
  bool timedOut = false;
  uint8_t scsiStatus = 0;
  uint32_t error = 0;
  uint32_t transferred = 0;
  std::vector<uint8_t> sense;
  std::vector<uint8_t> data;  // data in: what the device returned
};

// Whether a node with these numbers is a whole SCSI disk: one of sd's majors
// and the first of the 16 minors each disk has (the others are partitions).
bool IsWholeScsiDisk(unsigned major, unsigned minor);

// The body of a frame, without its length. The request must be one
// ParseRequest admits.
std::vector<uint8_t> EncodeRequest(const Request& request);
std::vector<uint8_t> EncodeAnswer(const Answer& answer);

// Reads a request body; nothing when any field is out of bounds or the body's
// length does not match them. why, when given, says what was wrong.
std::optional<Request> ParseRequest(const uint8_t* body, size_t size, std::string* why = nullptr);
// Reads an answer body to a request of that direction and transfer length;
// nothing when it is out of bounds.
std::optional<Answer> ParseAnswer(const uint8_t* body, size_t size, bool dataIn, uint32_t length,
                                  std::string* why = nullptr);

// Writes one frame to fd, whole; false when the other end is gone.
bool WriteFrame(int fd, const std::vector<uint8_t>& body);
enum class FrameRead { Ok, Closed, TooLong, Broken };
// Reads one frame of at most maxBody bytes from fd. Closed: the other end
// closed before a frame began; Broken: it closed, or reading failed, in the
// middle of one.
FrameRead ReadFrame(int fd, size_t maxBody, std::vector<uint8_t>& body);

}  // namespace linuxplatform::helper
