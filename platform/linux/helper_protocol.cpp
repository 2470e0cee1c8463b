/*
 * Turns requests and answers into byte bodies and back, and moves them over a descriptor as frames
 * with a 4-byte length in front. A sender encodes a body and hands it to WriteFrame; the receiver
 * gets it from ReadFrame, which bounds the size before allocating, and has ParseRequest or
 * ParseAnswer check the fields before using them. The encoders check nothing, so the structs they
 * get must already be within the limits. No state is shared, but frames on one descriptor must be
 * written and read one after another, since nothing in the stream marks where a frame starts.
 */
#include "platform/linux/helper_protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/byteorder.h"
#include "platform/linux/sysfs_names.h"

namespace linuxplatform::helper {

namespace {

// nullopt converts to both optional<Request> and optional<Answer>, so one line serves either
// parser.
std::nullopt_t Refuse(std::string* why, const char* text) {
  if (why) *why = text;
  return std::nullopt;
}

}  // namespace

bool IsWholeScsiDisk(unsigned major, unsigned minor) {
  // sd's sixteen majors: 8, 65 to 71 and 128 to 135; partitions past the
  // fifteenth get the extended major, never one of these.
  const bool sdMajor = major == 8 || (major >= 65 && major <= 71) || (major >= 128 && major <= 135);
  // 8:16 passes as a whole disk, 8:17 is its first partition and fails. Minors from 256 up are
  // turned down even when they are multiples of 16.
  return sdMajor && minor % 16 == 0 && minor < 256;
}

std::vector<uint8_t> EncodeRequest(const Request& request) {
  // Data is counted for data out alone; a data-in request carries its transfer length in the field
  // and ends after the disk name.
  std::vector<uint8_t> body(kRequestHeaderSize + request.disk.size() + (request.dataIn ? 0 : request.data.size()));
  body[0] = kVersion;
  body[1] = request.dataIn ? 0 : 1;
  body[2] = request.cdbLength;
  body[3] = static_cast<uint8_t>(request.disk.size());
  // All 16 bytes go out, so those past cdbLength must be zero or ParseRequest refuses the request.
  std::memcpy(&body[4], request.cdb, sizeof request.cdb);
  PutLE32(&body[20], request.timeOutSeconds);
  PutLE32(&body[24], request.length);
  PutLE32(&body[28], request.major);
  PutLE32(&body[32], request.minor);
  std::memcpy(&body[kRequestHeaderSize], request.disk.data(), request.disk.size());
  // Without data the index below would lie one past the end of the body.
  if (!request.dataIn && !request.data.empty())
    std::memcpy(&body[kRequestHeaderSize + request.disk.size()], request.data.data(), request.data.size());
  return body;
}

std::optional<Request> ParseRequest(const uint8_t* body, size_t size, std::string* why) {
  // Has to come first: the reads at fixed offsets below rely on a whole header.
  if (size < kRequestHeaderSize) return Refuse(why, "shorter than its header");
  if (body[0] != kVersion) return Refuse(why, "another version");
  if (body[1] > 1) return Refuse(why, "no such direction");
  Request request;
  request.dataIn = body[1] == 0;
  request.cdbLength = body[2];
  if (request.cdbLength < 1 || request.cdbLength > sizeof request.cdb)
    return Refuse(why, "a CDB length out of 1 to 16");
  const size_t nameLength = body[3];
  if (nameLength < 1 || nameLength > kMaxDiskNameLength) return Refuse(why, "a disk name length out of bounds");
  std::memcpy(request.cdb, &body[4], sizeof request.cdb);
  // Refusing stray bytes leaves each CDB a single encoding.
  for (size_t i = request.cdbLength; i < sizeof request.cdb; ++i)
    if (request.cdb[i] != 0) return Refuse(why, "CDB bytes past its length");
  request.timeOutSeconds = GetLE32(&body[20]);
  if (request.timeOutSeconds < kMinTimeOutSeconds || request.timeOutSeconds > kMaxTimeOutSeconds)
    return Refuse(why, "a time-out out of 1 to 60 s");
  request.length = GetLE32(&body[24]);
  request.major = GetLE32(&body[28]);
  request.minor = GetLE32(&body[32]);
  if (request.length > kMaxTransferLength) return Refuse(why, "a transfer longer than allowed");
  const size_t dataLength = request.dataIn ? 0 : request.length;
  // The name and data are read only after this exact match, which keeps both inside the body. For
  // "sdb" and 512 bytes the size must be 36 + 3 = 39 for data in, and 551 for data out.
  if (size != kRequestHeaderSize + nameLength + dataLength)
    return Refuse(why, "a length that does not match its fields");
  request.disk.assign(reinterpret_cast<const char*>(&body[kRequestHeaderSize]), nameLength);
  if (!IsScsiDiskName(request.disk)) return Refuse(why, "a disk name that is no SCSI disk's");
  request.data.assign(body + kRequestHeaderSize + nameLength, body + size);
  return request;
}

std::vector<uint8_t> EncodeAnswer(const Answer& answer) {
  std::vector<uint8_t> body(kAnswerHeaderSize + answer.sense.size() + answer.data.size());
  // An opened disk whose request was carried out gives 3; one that was opened and timed out gives
  // 5.
  body[0] = static_cast<uint8_t>((answer.opened ? 1 : 0) | (answer.requestOk ? 2 : 0) | (answer.timedOut ? 4 : 0));
  body[1] = answer.scsiStatus;
  // Byte 3 keeps the zero the vector was made with, and ParseAnswer insists on it.
  body[2] = static_cast<uint8_t>(answer.sense.size());
  PutLE32(&body[4], answer.error);
  PutLE32(&body[8], answer.transferred);
  PutLE32(&body[12], static_cast<uint32_t>(answer.data.size()));
  if (!answer.sense.empty()) std::memcpy(&body[kAnswerHeaderSize], answer.sense.data(), answer.sense.size());
  if (!answer.data.empty())
    std::memcpy(&body[kAnswerHeaderSize + answer.sense.size()], answer.data.data(), answer.data.size());
  return body;
}

std::optional<Answer> ParseAnswer(const uint8_t* body, size_t size, bool dataIn, uint32_t length, std::string* why) {
  if (size < kAnswerHeaderSize) return Refuse(why, "shorter than its header");
  // 7 is all three flags set, so a larger value has a bit with no meaning here.
  if (body[0] > 7 || body[3] != 0) return Refuse(why, "unknown flags");
  Answer answer;
  answer.opened = body[0] & 1;
  answer.requestOk = body[0] & 2;
  answer.timedOut = body[0] & 4;
  answer.scsiStatus = body[1];
  const size_t senseLength = body[2];
  if (senseLength > kMaxSenseLength) return Refuse(why, "too much sense data");
  answer.error = GetLE32(&body[4]);
  answer.transferred = GetLE32(&body[8]);
  const uint32_t dataLength = GetLE32(&body[12]);
  // The two counts are bounded separately and need not agree. Holding transferred to the requested
  // length keeps it usable as a count within the requester's own buffer.
  if (answer.transferred > length) return Refuse(why, "more transferred than asked for");
  if (dataLength > (dataIn ? length : 0)) return Refuse(why, "more data than asked for");
  if (size != kAnswerHeaderSize + senseLength + dataLength)
    return Refuse(why, "a length that does not match its fields");
  answer.sense.assign(body + kAnswerHeaderSize, body + kAnswerHeaderSize + senseLength);
  answer.data.assign(body + kAnswerHeaderSize + senseLength, body + size);
  return answer;
}

namespace {

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size) {
    // A socket whose reader is gone gives EPIPE here, not a signal that
    // would end the program.
    ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    // send works on sockets only; on a pipe each round of the loop falls back to write.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes, size);  // a pipe
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing counts as a failure too, since retrying it could loop without end.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// 1 read all, 0 end of stream before the first byte, -1 a failure or an end
// in the middle.
int ReadAll(int fd, uint8_t* bytes, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // errno stays as read left it: HelperClient::Exchange uses it to tell a receive time-out
    // (EAGAIN) from a helper that ended.
    if (n < 0) return -1;
    if (n == 0) return got == 0 ? 0 : -1;
    got += static_cast<size_t>(n);
  }
  return 1;
}

}  // namespace

bool WriteFrame(int fd, const std::vector<uint8_t>& body) {
  uint8_t length[4];
  PutLE32(length, static_cast<uint32_t>(body.size()));
  // Length and body in one call, so that the reader wakes once per frame.
  iovec parts[2] = {{length, sizeof length}, {const_cast<uint8_t*>(body.data()), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  // An empty body is sent as its length alone.
  message.msg_iovlen = body.empty() ? 1 : 2;
  ssize_t n;
  while ((n = ::sendmsg(fd, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (n < 0 && errno == ENOTSOCK) {  // a pipe
    while ((n = ::writev(fd, parts, static_cast<int>(message.msg_iovlen))) < 0 && errno == EINTR) {
    }
  }
  if (n < 0) return false;
  // What a full socket buffer left over.
  size_t sent = static_cast<size_t>(n);
  // The call may stop even inside the length: after 2 bytes, the other 2 and then the whole body
  // are still due.
  if (sent < sizeof length)
    return WriteAll(fd, length + sent, sizeof length - sent) && WriteAll(fd, body.data(), body.size());
  // From here sent counts body bytes: 10 bytes written means 6 of the body are gone.
  sent -= sizeof length;
  return WriteAll(fd, body.data() + sent, body.size() - sent);
}

FrameRead ReadFrame(int fd, size_t maxBody, std::vector<uint8_t>& body) {
  uint8_t length[4];
  const int header = ReadAll(fd, length, sizeof length);
  if (header == 0) return FrameRead::Closed;
  if (header < 0) return FrameRead::Broken;
  const uint32_t size = GetLE32(length);
  // Checked before the resize, so that a wild length allocates nothing. The body stays unread in
  // the stream, so the descriptor is no good for further frames; Exchange ends its helper then.
  if (size > maxBody) return FrameRead::TooLong;
  body.resize(size);
  // An end of stream here is Broken even before the body's first byte, because the length has
  // promised more.
  if (size && ReadAll(fd, body.data(), size) != 1) return FrameRead::Broken;
  return FrameRead::Ok;
}

}  // namespace linuxplatform::helper
