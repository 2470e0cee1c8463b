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
  return KnownDisk{name, *link, sysfs::Read(entry + "/dev"), entry};
}

void LinuxBackend::RememberDisks() {
  std::map<std::string, KnownDisk> found;
  for (const DiskEntry& disk : machine_.disks)
    if (const TreeNode* node = machine_.Node(disk.node))
      if (std::optional<KnownDisk> identity = Identify(options_.sysfsRoot, disk.name, node->key))
        found.emplace(disk.interfacePath, std::move(*identity));
  std::map<std::string, std::shared_ptr<Disk>> known;
  std::set<std::string> names;
  {
    std::lock_guard lock(disksMutex_);
    for (auto& [path, identity] : found) {
      names.insert(identity.name);
      // A disk still there as it was keeps its held node.
      const auto before = knownDisks_.find(path);
      const bool same = before != knownDisks_.end() && before->second->known.link == identity.link &&
                        before->second->known.name == identity.name &&
                        before->second->known.numbers == identity.numbers;
      known[path] = same ? before->second : std::make_shared<Disk>(std::move(identity));
    }
    knownDisks_.swap(known);
  }
  // A disk that left takes its helper with it, and its node once no request
  // holds it (known now holds the disks of the reading before).
  if (helpers_) helpers_->Keep(names);
}

std::shared_ptr<LinuxBackend::Disk> LinuxBackend::DiskOf(const std::string& path) {
  std::shared_ptr<Disk> disk;
  {
    std::lock_guard lock(disksMutex_);
    const auto it = knownDisks_.find(path);
    if (it != knownDisks_.end()) disk = it->second;
  }
  if (!disk) {
    // A path from before the last reading: read the machine to find it.
    const std::optional<std::string> name = BlockNameOf(path);
    if (!name) return nullptr;
    NodeNumbers numbers;
    SysfsMachine machine = ReadSysfsMachine(options_.sysfsRoot, numbers);
    for (const DiskEntry& entry : machine.disks)
      if (const TreeNode* node = machine.Node(entry.node); node && entry.interfacePath == path && entry.name == *name)
        if (std::optional<KnownDisk> known = Identify(options_.sysfsRoot, entry.name, node->key))
          disk = std::make_shared<Disk>(std::move(*known));
    if (!disk) return nullptr;
  }
  // The same link is the same disk: a disk plugged in again gets a new SCSI
  // host number and so another link. The opened node's numbers are checked
  // against the remembered ones when it is opened.
  if (!sysfs::LinksTo(disk->known.entry, disk->known.link)) return nullptr;
  return disk;
}

std::shared_ptr<LinuxBackend::HeldNode> LinuxBackend::NodeOf(Disk& disk, uint32_t& error) {
  std::lock_guard lock(disk.mutex);
  if (!disk.held) {
    const int fd = OpenDisk(calls_, disk.known.name, disk.known.numbers);
    if (fd < 0) {
      error = errno ? static_cast<uint32_t>(errno) : EIO;
      return nullptr;
    }
    disk.held = std::make_shared<HeldNode>(calls_, fd);
  }
  return disk.held;
}

void LinuxBackend::LetGo(Disk& disk, const std::shared_ptr<HeldNode>& node) {
  std::lock_guard lock(disk.mutex);
  if (disk.held == node) disk.held.reset();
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
  const std::shared_ptr<Disk> disk = DiskOf(path);
  if (!disk) {
    result.lastError = ENOENT;
    return result;
  }
  // Once the helper has carried a request, it carries them all: the kernel
  // would refuse the rest here too.
  if (throughHelper_ && IsSendable(request)) {
    if (!ThroughHelper(disk->known, request, result)) {
      result = {};
      result.opened = true;
      result.lastError = EPERM;
      NoteRefusal(EPERM);
    }
    return result;
  }
  uint32_t error = 0;
  const std::shared_ptr<HeldNode> node = NodeOf(*disk, error);
  if (!node) {
    // The bridges' disks are root:velmar-disk 0640 as installed: the user
    // reads them through the helper, which may open them.
    if (error == EACCES && IsSendable(request) && ThroughHelper(disk->known, request, result)) return result;
    result.lastError = error;
    NoteRefusal(result.lastError);
    return result;
  }
  result.opened = true;
  const CdbOutcome outcome = SendCdb(calls_, node->fd, request);
  // After a failed request the node is opened and checked again: the disk
  // may have gone, and another may have its name.
  if (!outcome.result.requestOk) LetGo(*disk, node);
  // The kernel refuses a CDB before it reaches the device, so the helper
  // sends it once, not twice.
  if (outcome.refused && ThroughHelper(disk->known, request, result)) return result;
  NoteRefusal(outcome.result.lastError);
  return outcome.result;
}

platform::DeviceNumberResult LinuxBackend::StorageDeviceNumber(const std::string& path) {
  platform::DeviceNumberResult result;
  const std::shared_ptr<Disk> disk = DiskOf(path);
  if (!disk) {
    result.lastError = ENOENT;
    return result;
  }
  uint32_t error = 0;
  // A disk only the helper may open is there all the same (the helper checks
  // its numbers at each request).
  if (!NodeOf(*disk, error) && !(error == EACCES && helpers_)) {
    result.lastError = error;
    return result;
  }
  result.opened = true;
  if (!IsScsiDiskName(disk->known.name)) {
    result.lastError = ENOTTY;  // only sd disks are numbered
    return result;
  }
  result.ok = true;
  result.deviceNumber = SdNumber(disk->known.name);
  return result;
}

}  // namespace linuxplatform
