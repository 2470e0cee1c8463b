// The storage operations of the Linux backend: SG_IO pass-through and the
// drive number.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "platform/linux/linux_backend.h"
#include "platform/linux/sysfs.h"

namespace linuxplatform {

namespace {

std::optional<std::string> BlockNameOf(const std::string& path) {
  const std::string name = path.substr(path.rfind('#') + 1);
  if (path.find('#') == std::string::npos || (!IsScsiDiskName(name) && !IsNvmeDiskName(name))) return std::nullopt;
  return name;
}

// sda 0, ..., sdz 25, sdaa 26: the letters count in base 26 with no zero digit.
uint32_t SdNumber(const std::string& name) {
  uint32_t number = 0;
  for (size_t i = 2; i < name.size(); ++i) number = number * 26 + static_cast<uint32_t>(name[i] - 'a' + 1);
  return number - 1;
}

}  // namespace

std::optional<LinuxBackend::KnownDisk> LinuxBackend::Identify(const std::string& root, const std::string& name,
                                                               const std::string& resolved) {
  const std::string entry = root + "/block/" + name;
  // The link first: a disk that takes the name after this has another
  // resolved folder, and the check below drops it.
  std::optional<std::string> link = sysfs::LinkTarget(entry);
  if (!link || sysfs::Resolve(root, entry) != resolved) return std::nullopt;
  return KnownDisk{name, *link, sysfs::Read(entry + "/dev")};
}

void LinuxBackend::RememberDisks() {
  std::map<std::string, KnownDisk> known;
  for (const DiskEntry& disk : machine_.disks)
    if (const TreeNode* node = machine_.Node(disk.node))
      if (std::optional<KnownDisk> identity = Identify(options_.sysfsRoot, disk.name, node->key))
        known[disk.interfacePath] = std::move(*identity);
  std::set<std::string> names;
  for (const auto& [path, disk] : known) names.insert(disk.name);
  {
    std::lock_guard lock(disksMutex_);
    knownDisks_ = std::move(known);
  }
  // A disk that left takes its helper with it.
  if (helpers_) helpers_->Keep(names);
}

std::optional<LinuxBackend::KnownDisk> LinuxBackend::DiskOf(const std::string& path) {
  std::optional<std::string> name = BlockNameOf(path);
  if (!name) return std::nullopt;
  std::optional<KnownDisk> known;
  {
    std::lock_guard lock(disksMutex_);
    auto it = knownDisks_.find(path);
    if (it != knownDisks_.end()) known = it->second;
  }
  if (!known) {
    // A path from before the last reading: read the machine to find it.
    NodeNumbers numbers;
    SysfsMachine machine = ReadSysfsMachine(options_.sysfsRoot, numbers);
    for (const DiskEntry& disk : machine.disks)
      if (const TreeNode* node = machine.Node(disk.node); node && disk.interfacePath == path)
        known = Identify(options_.sysfsRoot, disk.name, node->key);
  }
  // The same link is the same disk: a disk plugged in again gets a new SCSI
  // host number and so another link. The opened node's numbers are checked
  // against the remembered ones when it is opened.
  if (!known || known->name != *name || sysfs::LinkTarget(options_.sysfsRoot + "/block/" + *name) != known->link)
    return std::nullopt;
  return known;
}

void LinuxBackend::NoteRefusal(uint32_t error) {
  if (error == EACCES) openDenied_ = true;
  if (error == EPERM) commandDenied_ = true;
}

std::string LinuxBackend::AccessHint() const {
  std::string hint;
  if (openDenied_)
    hint = "the system refused to open a drive's disk: reading the drives needs membership of the velmar group "
           "(sudo adduser $USER velmar, then log in again).";
  if (commandDenied_) {
    std::lock_guard lock(hintMutex_);
    if (!hint.empty()) hint += " ";
    hint += "the system refused a bridge's command: those need velmar-io, the helper installed with the "
            "CAP_SYS_RAWIO capability";
    hint += helperFailure_.empty() ? std::string(" (none was found beside this program).") : " (" + helperFailure_ + ").";
  }
  return hint;
}

bool LinuxBackend::ThroughHelper(const KnownDisk& disk, const platform::ScsiPassThroughRequest& request,
                                 platform::ScsiPassThroughResult& result) {
  if (!helpers_) return false;
  auto unusable = [this](std::string why) {
    std::lock_guard lock(hintMutex_);
    helperFailure_ = std::move(why);
    return false;
  };
  helper::Request forwarded;
  forwarded.disk = disk.name;
  // The helper checks the node it opens against the numbers the scan saw.
  unsigned major = 0, minor = 0;
  char end = 0;
  if (!disk.numbers || std::sscanf(disk.numbers->c_str(), "%u:%u%c", &major, &minor, &end) != 2)
    return unusable("sysfs gave " + disk.name + " no device numbers to check");
  if (request.length > helper::kMaxTransferLength) return unusable("a transfer longer than the helper takes");
  forwarded.major = major;
  forwarded.minor = minor;
  std::copy(std::begin(request.cdb), std::end(request.cdb), forwarded.cdb);
  std::fill(forwarded.cdb + request.cdbLength, std::end(forwarded.cdb), 0);
  forwarded.cdbLength = request.cdbLength;
  forwarded.dataIn = request.direction == platform::ScsiDirection::In;
  forwarded.timeOutSeconds = request.timeOutSeconds;
  forwarded.length = request.length;
  if (!forwarded.dataIn && request.length) forwarded.data.assign(request.buffer, request.buffer + request.length);
  std::string why;
  std::optional<helper::Answer> answer = helpers_->For(disk.name)->Exchange(forwarded, why);
  if (!answer) return unusable(why);
  throughHelper_ = true;
  result.opened = answer->opened;
  result.requestOk = answer->requestOk;
  result.scsiStatus = answer->scsiStatus;
  result.transferred = answer->transferred;
  result.lastError = answer->error;
  result.timedOut = answer->timedOut;
  if (!answer->data.empty()) std::copy(answer->data.begin(), answer->data.end(), request.buffer);
  NoteRefusal(result.lastError);
  return true;
}

platform::ScsiPassThroughResult LinuxBackend::ScsiPassThrough(const std::string& path,
                                                            const platform::ScsiPassThroughRequest& request) {
  platform::ScsiPassThroughResult result;
  std::optional<KnownDisk> disk = DiskOf(path);
  if (!disk) {
    result.lastError = ENOENT;
    return result;
  }
  // Once the helper has carried a request, it carries them all: the kernel
  // would refuse the rest here too.
  if (throughHelper_ && IsSendable(request)) {
    if (!ThroughHelper(*disk, request, result)) {
      result = {};
      result.opened = true;
      result.lastError = EPERM;
      NoteRefusal(EPERM);
    }
    return result;
  }
  const int fd = OpenDisk(calls_, disk->name, disk->numbers);
  if (fd < 0) {
    const uint32_t error = errno ? static_cast<uint32_t>(errno) : EIO;
    // The bridges' disks are root:velmar-disk 0640 as installed: the user
    // reads them through the helper, which may open them.
    if (error == EACCES && IsSendable(request) && ThroughHelper(*disk, request, result)) return result;
    result.lastError = error;
    NoteRefusal(result.lastError);
    return result;
  }
  result.opened = true;
  const CdbOutcome outcome = SendCdb(calls_, fd, request);
  calls_.close(fd);
  // The kernel refuses a CDB before it reaches the device, so the helper
  // sends it once, not twice.
  if (outcome.refused && ThroughHelper(*disk, request, result)) return result;
  NoteRefusal(outcome.result.lastError);
  return outcome.result;
}

platform::DeviceNumberResult LinuxBackend::StorageDeviceNumber(const std::string& path) {
  platform::DeviceNumberResult result;
  std::optional<KnownDisk> disk = DiskOf(path);
  const int fd = disk ? OpenDisk(calls_, disk->name, disk->numbers) : -1;
  // A disk only the helper may open is there all the same (the helper checks
  // its numbers at each request).
  const bool helperOnly = fd < 0 && disk && errno == EACCES && helpers_;
  if (fd < 0 && !helperOnly) {
    result.lastError = !disk ? ENOENT : errno ? static_cast<uint32_t>(errno) : EIO;
    return result;
  }
  if (fd >= 0) calls_.close(fd);
  result.opened = true;
  if (!IsScsiDiskName(disk->name)) {
    result.lastError = ENOTTY;  // only sd disks are numbered
    return result;
  }
  result.ok = true;
  result.deviceNumber = SdNumber(disk->name);
  return result;
}

}  // namespace linuxplatform
