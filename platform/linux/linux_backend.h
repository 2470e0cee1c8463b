#pragma once
// The real Linux machine served through the platform interface: the device
// tree, hubs and disks read from sysfs (see sysfs_machine.h for the names
// given to them), SCSI pass-through with SG_IO on /dev/sdX, the named mutex as
// a lock file, real sleeps.
//
// The enumeration operations are called from one thread. Each list operation
// and LocateRootNode reads sysfs afresh; node numbers stay with a device while
// it is present. The storage operations may come from another thread.
//
// Error codes (lastError, statuses) are errno values.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/device_calls.h"
#include "platform/linux/helper_client.h"
#include "platform/linux/sysfs_machine.h"
#include "platform/platform.h"

namespace linuxplatform {

struct LinuxBackendOptions {
  std::string sysfsRoot;   // empty: $SYSFS_PATH when set, else /sys
  std::string lockFolder;  // empty: /run/lock, or the temporary folder when that is not writable
  DeviceCalls deviceCalls;  // empty functions: the system's own
  // velmar-io, which sends the CDBs the kernel refuses this process for lack
  // of CAP_SYS_RAWIO; empty: none.
  std::string helperPath = {};
};

class LinuxBackend : public platform::Backend {
public:
  explicit LinuxBackend(LinuxBackendOptions options = {});
  ~LinuxBackend() override;
  LinuxBackend(const LinuxBackend&) = delete;
  LinuxBackend& operator=(const LinuxBackend&) = delete;

  const std::string& SysfsRoot() const { return options_.sysfsRoot; }
  const std::string& LockFolder() const { return options_.lockFolder; }
  // Hubs opened and not closed yet.
  size_t OpenHubCount() const { return openHubs_.size(); }

  void SleepMs(uint32_t ms) override;
  platform::Handle OpenOrCreateNamedMutex(const std::string& name) override;
  platform::MutexWait WaitNamedMutex(platform::Handle mutex, uint32_t timeoutMs) override;
  void ReleaseNamedMutex(platform::Handle mutex) override;

  bool ListDiskInterfaces(std::vector<platform::InterfaceEntry>& interfaces) override;
  bool ListHubInterfaces(std::vector<platform::InterfaceEntry>& interfaces) override;
  bool ListDiskDriveNodes(std::vector<platform::DevNode>& nodes) override;
  bool LocateRootNode(platform::DevNode& root, uint32_t& status) override;
  bool GetChildNode(platform::DevNode node, platform::DevNode& child) override;
  bool GetSiblingNode(platform::DevNode node, platform::DevNode& sibling) override;
  bool GetParentNode(platform::DevNode node, platform::DevNode& parent) override;
  bool GetNodeDeviceId(platform::DevNode node, std::string& id) override;
  bool GetNodeDriverKey(platform::DevNode node, std::string& key) override;
  bool ReenumerateNode(platform::DevNode node, uint32_t& status) override;

  platform::Handle OpenHub(const std::string& path, uint32_t& lastError) override;
  void CloseHub(platform::Handle hub) override;
  bool HubNodeInformation(platform::Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) override;
  bool HubConnectionInformation(platform::Handle hub, uint32_t port, platform::HubConnection& connection) override;
  bool HubConnectionName(platform::Handle hub, uint32_t port, std::string& name) override;
  bool HubDriverKeyName(platform::Handle hub, uint32_t port, std::string& key) override;

  // Sends one CDB with SG_IO to the disk a disk interface path names, after
  // checking that the disk now there is still the one the path was made for.
  // Vendor CDBs need CAP_SYS_RAWIO: without it the kernel refuses them with
  // EPERM, and from then on every request goes through the helper, which
  // holds that capability. A disk this process may not open (EACCES: the
  // bridges' disks are root:velmar-disk 0640 as installed) is reached through
  // the helper too, standard commands included. Each disk has its own helper
  // (HelperChannels).
  platform::ScsiPassThroughResult ScsiPassThrough(const std::string& path,
                                                  const platform::ScsiPassThroughRequest& request) override;
  std::string AccessHint() const override;
  // The drives' helpers running now (one per drive that has needed one).
  std::vector<pid_t> HelperPids() const { return helpers_ ? helpers_->Pids() : std::vector<pid_t>{}; }
  // The drives' channels to the helper; nullptr when there is no helper.
  HelperChannels* Helpers() { return helpers_.get(); }
  // The drive number of an sd disk: sda 0, ..., sdz 25, sdaa 26, ...
  platform::DeviceNumberResult StorageDeviceNumber(const std::string& path) override;

  std::string WindowsDirectory() override;

private:
  // What the scan saw of a disk, checked again at each request with one
  // readlink instead of resolving the whole sysfs path.
  struct KnownDisk {
    std::string name;  // block device name
    // The target of block/<name>: it names the SCSI host and the USB path, so
    // a disk plugged in again (a new host number) or elsewhere has another.
    std::string link;
    std::optional<std::string> numbers;  // "major:minor", which the opened node must have
    std::string entry;                   // <sysfs>/block/<name>, the link checked
  };
  // A disk's node, opened and checked (fstat: the numbers sysfs gave) once
  // and held for the requests that follow; closed when its last user lets go.
  struct HeldNode {
    HeldNode(const DeviceCalls& calls, int fd) : calls(calls), fd(fd) {}
    ~HeldNode() { calls.close(fd); }
    HeldNode(const HeldNode&) = delete;
    HeldNode& operator=(const HeldNode&) = delete;
    const DeviceCalls& calls;
    const int fd;
  };
  struct Disk {
    explicit Disk(KnownDisk known) : known(std::move(known)) {}
    const KnownDisk known;
    std::mutex mutex;  // guards held
    // Let go after a request on it failed (the next one opens and checks
    // the node again) and when the disk leaves the list.
    std::shared_ptr<HeldNode> held;
  };

  bool Refresh();
  void RememberDisks();
  // What a disk listed with that name and resolved sysfs folder is known by;
  // nothing when block/<name> leads elsewhere by now.
  static std::optional<KnownDisk> Identify(const std::string& root, const std::string& name,
                                           const std::string& resolved);
  // The disk a disk interface path names, when that disk is present;
  // nothing otherwise.
  std::shared_ptr<Disk> DiskOf(const std::string& path);
  // The disk's held node, opened and checked when none is held; nothing,
  // with errno's value in error, when it cannot be opened or is not the disk.
  std::shared_ptr<HeldNode> NodeOf(Disk& disk, uint32_t& error);
  static void LetGo(Disk& disk, const std::shared_ptr<HeldNode>& node);
  const UsbName* OpenedHub(platform::Handle hub) const;
  // The sysfs name of the device on a port of an opened hub, when the port
  // exists; present tells whether a device is there.
  bool ChildOf(platform::Handle hub, uint32_t port, UsbName& child, bool& present) const;
  void NoteRefusal(uint32_t error);
  // Sends the request through the helper; false when the helper is of no use.
  bool ThroughHelper(const KnownDisk& disk, const platform::ScsiPassThroughRequest& request,
                     platform::ScsiPassThroughResult& result);

  LinuxBackendOptions options_;
  NodeNumbers numbers_;
  SysfsMachine machine_;
  std::map<platform::Handle, UsbName> openHubs_;
  platform::Handle nextHub_ = 1;
  std::set<int> lockFiles_;
  DeviceCalls calls_;
  std::mutex disksMutex_;
  std::map<std::string, std::shared_ptr<Disk>> knownDisks_;  // by interface path, from the last reading
  std::atomic<bool> openDenied_{false};     // a disk could not be opened for lack of rights
  std::atomic<bool> commandDenied_{false};  // a CDB was refused for lack of rights
  std::unique_ptr<HelperChannels> helpers_;  // one channel per disk
  std::atomic<bool> throughHelper_{false};  // the kernel refused a CDB: the helper sends them all
  mutable std::mutex hintMutex_;
  std::string helperFailure_;  // why the helper could not send a CDB
};

}  // namespace linuxplatform
