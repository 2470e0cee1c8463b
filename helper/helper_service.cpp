#include "helper/helper_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/sysfs.h"
#include "transport/read_only_guard.h"

namespace velmario {

namespace helper = linuxplatform::helper;

namespace {

// Whether a sysfs folder's name is a USB device's: "usb2" (a root hub) or a
// port path such as "2-1" or "2-1.4" (an interface, "2-1:1.0", is not).
bool IsUsbDeviceName(const std::string& name) {
  if (name.rfind("usb", 0) == 0)
    return name.size() > 3 && name.find_first_not_of("0123456789", 3) == std::string::npos;
  const size_t dash = name.find('-');
  return dash != std::string::npos && dash > 0 && name.find_first_not_of("0123456789") == dash &&
         dash + 1 < name.size() && name.find_first_not_of("0123456789.", dash + 1) == std::string::npos;
}

}  // namespace

Bridge BridgeOf(const std::string& sysRoot, unsigned major, unsigned minor) {
  // dev/block/<major>:<minor> is the kernel's link into devices/, where every
  // folder is a real one: the link is resolved by its text, without asking
  // about each folder on the way (this runs for every request).
  const std::optional<std::string> target =
      linuxplatform::sysfs::LinkTarget(sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
  if (!target || target->empty() || target->front() == '/') return Bridge::None;
  std::vector<std::string> folders = {"dev", "block"};
  for (size_t start = 0; start <= target->size();) {
    const size_t end = std::min(target->find('/', start), target->size());
    const std::string part = target->substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (folders.empty()) return Bridge::None;  // out of the tree
      folders.pop_back();
    } else {
      folders.push_back(part);
    }
  }
  if (folders.size() < 2 || folders.front() != "devices") return Bridge::None;
  // Up from the disk to the first folder that is a USB device.
  while (folders.size() > 1) {
    folders.pop_back();
    if (!IsUsbDeviceName(folders.back())) continue;
    std::string at = sysRoot;
    for (const std::string& folder : folders) at += "/" + folder;
    const auto vendor = linuxplatform::sysfs::ReadNumber(at + "/idVendor", 16, 0xFFFF);
    const auto product = linuxplatform::sysfs::ReadNumber(at + "/idProduct", 16, 0xFFFF);
    if (!vendor || !product) return Bridge::None;
    if (*vendor == 0x152D && *product == 0x0583) return Bridge::Jm583;
    if (*vendor == 0x174C && *product == 0x2362) return Bridge::Asm2362;
    return Bridge::None;
  }
  return Bridge::None;
}

bool IsBridgeDisk(const std::string& sysRoot, unsigned major, unsigned minor) {
  return BridgeOf(sysRoot, major, minor) != Bridge::None;
}

bool FitsBridge(Bridge bridge, uint8_t opcode) {
  if (opcode == 0xA1) return bridge == Bridge::Jm583;
  if (opcode == 0xEA || opcode == 0xEB) return bridge == Bridge::Asm2362;
  return bridge != Bridge::None;
}

namespace {

// What a bridge answers to a command it does not know: CHECK CONDITION with
// fixed-format sense, ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
helper::Answer UnknownToThisBridge() {
  helper::Answer answer;
  answer.opened = true;
  answer.requestOk = true;
  answer.scsiStatus = 0x02;
  answer.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};
  return answer;
}

}  // namespace

helper::Answer Carry(const helper::Request& request, const linuxplatform::DeviceCalls& calls,
                     const std::string& sysRoot, HeldDisk* held) {
  helper::Answer answer;
  // The same allow-list the programs apply before a CDB leaves them: a
  // process of the user's own may send anything here.
  if (!AdmitCommand(request.cdb, request.cdbLength, request.dataIn, request.data.data(), request.length)) {
    answer.error = EPERM;
    return answer;
  }
  // A partition or another kind of device is never a drive of ours.
  if (!helper::IsWholeScsiDisk(request.major, request.minor)) {
    answer.error = ENODEV;
    return answer;
  }
  int fd = -1;
  Bridge bridge = Bridge::None;
  if (held && held->Holds(request)) {
    fd = held->fd;
    bridge = held->bridge;
  } else {
    if (held) held->Release(calls);
    // Opened first: the node must have the numbers asked for (fstat), and
    // sysfs is asked about those numbers while the descriptor holds the disk,
    // so that a disk replaced in between is not the one checked.
    fd = linuxplatform::OpenDisk(calls, request.disk, std::to_string(request.major) + ":" + std::to_string(request.minor));
    if (fd < 0) {
      answer.error = errno ? static_cast<uint32_t>(errno) : EIO;
      return answer;
    }
    bridge = BridgeOf(sysRoot, request.major, request.minor);
    if (bridge == Bridge::None) {
      calls.close(fd);
      answer.error = ENODEV;
      return answer;
    }
    if (held) *held = HeldDisk{request.disk, request.major, request.minor, fd, bridge};
  }
  auto letGo = [&] {
    if (held) held->Release(calls);
    else calls.close(fd);
  };
  // A1h is ATA PASS-THROUGH to any other USB disk: each tunnel reaches only
  // its own bridge.
  if (!FitsBridge(bridge, request.cdb[0])) {
    if (!held) calls.close(fd);
    return UnknownToThisBridge();
  }
  std::vector<uint8_t> buffer = request.dataIn ? std::vector<uint8_t>(request.length) : request.data;
  platform::ScsiPassThroughRequest pass;
  std::copy(std::begin(request.cdb), std::end(request.cdb), pass.cdb);
  pass.cdbLength = request.cdbLength;
  pass.direction = request.dataIn ? platform::ScsiDirection::In : platform::ScsiDirection::Out;
  pass.buffer = buffer.data();
  pass.length = request.length;
  pass.timeOutSeconds = request.timeOutSeconds;
  const linuxplatform::CdbOutcome outcome = linuxplatform::SendCdb(calls, fd, pass);
  // A held disk is kept while it answers; a request that failed (a disk
  // pulled, or one that stopped answering) lets it go, and the next request
  // opens and checks the disk again.
  if (!held || !outcome.result.requestOk) letGo();
  answer.opened = outcome.result.opened;
  answer.requestOk = outcome.result.requestOk;
  answer.timedOut = outcome.result.timedOut;
  answer.scsiStatus = outcome.result.scsiStatus;
  answer.error = outcome.result.lastError;
  answer.transferred = outcome.result.transferred;
  answer.sense = outcome.sense;
  // What the device returned, and not the rest of the buffer.
  if (request.dataIn) answer.data.assign(buffer.begin(), buffer.begin() + std::min<size_t>(answer.transferred, buffer.size()));
  return answer;
}

bool HeldDisk::Holds(const helper::Request& request) const {
  return fd >= 0 && disk == request.disk && major == request.major && minor == request.minor;
}

void HeldDisk::Release(const linuxplatform::DeviceCalls& calls) {
  if (fd >= 0) calls.close(fd);
  *this = HeldDisk{};
}

int Serve(int in, int out, const linuxplatform::DeviceCalls& calls, const std::string& sysRoot) {
  std::vector<uint8_t> body;
  HeldDisk held;
  struct LetGo {
    HeldDisk& held;
    const linuxplatform::DeviceCalls& calls;
    ~LetGo() { held.Release(calls); }
  } letGo{held, calls};
  for (;;) {
    switch (helper::ReadFrame(in, helper::kMaxRequestBody, body)) {
      case helper::FrameRead::Ok:
        break;
      case helper::FrameRead::Closed:
        return 0;
      case helper::FrameRead::TooLong:
        std::fputs("velmar-io: a request longer than any; ending\n", stderr);
        return 1;
      case helper::FrameRead::Broken:
        std::fputs("velmar-io: a request cut short; ending\n", stderr);
        return 1;
    }
    std::optional<helper::Request> request = helper::ParseRequest(body.data(), body.size());
    helper::Answer answer;
    if (request) answer = Carry(*request, calls, sysRoot, &held);
    else answer.error = EINVAL;
    if (!helper::WriteFrame(out, helper::EncodeAnswer(answer))) return 1;
  }
}

}  // namespace velmario
