#pragma once
// The operating-system operations every layer calls, one interface for every
// machine velmar runs on. A backend only fetches: it never interprets a command
// or a reply and keeps no retry or time-out rule; the layers above hold those,
// and their trace lines. It traces only a reply that breaks the system's own rules.
//
// Texts are 8-bit byte strings (UTF-16 names from the system are converted on
// arrival). Handles are opened and closed by the caller.
//
// Return convention of the platform: an operation returns bool (true on
// success), a handle (kInvalidHandle on failure) or a result that carries its
// success and the system's last error; a backend never throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using Handle = intptr_t;
constexpr Handle kInvalidHandle = -1;

// A node of the machine's device tree (host controllers, hubs, USB devices,
// disks, storage controllers). 0 is no node.
using DevNode = uint32_t;

// One member of an interface list, as the enumeration reached it. A member
// whose interface path could not be read carries detailOk false and ends the
// list.
struct InterfaceEntry {
  std::string path;
  bool detailOk = true;
};

enum class MutexWait { Acquired, Abandoned, Timeout, Failed };

struct HubConnection {
  uint8_t connectionStatus = 0;  // low byte of ConnectionStatus: 1 is a connected device
  bool deviceIsHub = false;
};

// Which way the data of a SCSI command moves. Out also covers commands that
// move no data at all (a length of 0).
enum class ScsiDirection { In, Out };

// One CDB as the layers frame it: padded with zeros to 16 bytes, the
// addressing the bridges expect, the caller's buffer and time-out.
struct ScsiPassThroughRequest {
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;  // 1 to 16: the bytes of cdb the device receives
  uint8_t pathId = 0;
  uint8_t targetId = 0;
  uint8_t lun = 0;
  ScsiDirection direction = ScsiDirection::Out;
  uint8_t* buffer = nullptr;  // length bytes: filled for In, sent for Out
  uint32_t length = 0;
  uint32_t timeOutSeconds = 0;
};

struct ScsiPassThroughResult {
  bool opened = false;     // the device path could be opened
  bool requestOk = false;  // the system reported the request as carried out
  uint8_t scsiStatus = 0;  // the target's SCSI status (0 GOOD, 02h CHECK CONDITION, ...)
  uint32_t transferred = 0;  // the data length the system reports after the request
  uint32_t lastError = 0;    // the system's error code right after the request (0 none)
  // The device did not answer within the request's time-out and the system
  // gave the request up (requestOk is then false).
  bool timedOut = false;
};

struct DeviceNumberResult {
  bool opened = false;  // the device path could be opened
  bool ok = false;      // the system answered the query
  uint32_t deviceNumber = 0;
  uint32_t lastError = 0;  // the system's error code when the query failed
};

class Backend {
public:
  virtual ~Backend() = default;

  // --- Diagnostics
  // Receives every trace call's bytes unchanged (the debugger output). The
  // default drops them; the Windows backend hands them to the debugger.
  virtual void DebugOut(std::string_view text);

  // --- Time and cross-process exclusion
  // Waits the given time. Every wait the algorithms require goes through here,
  // so a simulated machine can keep a virtual clock.
  virtual void SleepMs(uint32_t ms) = 0;
  // Opens the system-wide mutex of that name, creating it when it does not
  // exist. Returns kInvalidHandle when neither works.
  virtual Handle OpenOrCreateNamedMutex(const std::string& name) = 0;
  // Waits at most timeoutMs for the mutex. An owner that ended without
  // releasing it gives Abandoned, which means the caller now owns it.
  virtual MutexWait WaitNamedMutex(Handle mutex, uint32_t timeoutMs) = 0;
  virtual void ReleaseNamedMutex(Handle mutex) = 0;
  // The system-wide mutex of that name opened once for this backend's life:
  // the first call opens it (OpenOrCreateNamedMutex), later calls give the
  // same handle; one that could not be opened is tried again on the next
  // call. Called by the thread that scans.
  Handle KeptNamedMutex(const std::string& name);

  // --- Device tree and enumeration
  // The present interfaces of the disk interface class, in the platform's
  // order. Returns false when the list cannot be obtained.
  virtual bool ListDiskInterfaces(std::vector<InterfaceEntry>& interfaces) = 0;
  // The present interfaces of the USB hub interface class (root hubs and
  // external hubs), in the platform's order. False when not obtainable.
  virtual bool ListHubInterfaces(std::vector<InterfaceEntry>& interfaces) = 0;
  // The present device nodes of the disk drive setup class, in the platform's
  // order. False when the list cannot be obtained.
  virtual bool ListDiskDriveNodes(std::vector<DevNode>& nodes) = 0;
  // The root of the device tree; on failure false with the platform's status.
  virtual bool LocateRootNode(DevNode& root, uint32_t& status) = 0;
  // Relations of a node; false when there is none (or the node is gone).
  virtual bool GetChildNode(DevNode node, DevNode& child) = 0;
  virtual bool GetSiblingNode(DevNode node, DevNode& sibling) = 0;
  virtual bool GetParentNode(DevNode node, DevNode& parent) = 0;
  // A node's device instance ID as the platform reports it (case kept).
  virtual bool GetNodeDeviceId(DevNode node, std::string& id) = 0;
  // A node's driver key property; false when it has none.
  virtual bool GetNodeDriverKey(DevNode node, std::string& key) = 0;
  // Asks the platform to enumerate the tree below the node again. Returns
  // when the request is accepted; false with the platform's status otherwise.
  virtual bool ReenumerateNode(DevNode node, uint32_t& status) = 0;

  // --- USB hubs
  // Opens a hub by interface path (root hubs as listed, external hubs as
  // "\\.\" + their connection name). On failure kInvalidHandle and lastError.
  virtual Handle OpenHub(const std::string& path, uint32_t& lastError) = 0;
  virtual void CloseHub(Handle hub) = 0;
  // The hub's node information: its number of downstream ports.
  virtual bool HubNodeInformation(Handle hub, uint8_t& numberOfPorts, uint32_t& lastError) = 0;
  // The connection information of one port (1-based).
  virtual bool HubConnectionInformation(Handle hub, uint32_t port, HubConnection& connection) = 0;
  // The connection name of one port: the name of a downstream hub, empty for a
  // device that is not a hub. Bounded by what the hub returned.
  virtual bool HubConnectionName(Handle hub, uint32_t port, std::string& name) = 0;
  // The driver key name of the device on one port; false when the hub returns
  // none (a failed query, or a name too short to hold any text).
  virtual bool HubDriverKeyName(Handle hub, uint32_t port, std::string& key) = 0;

  // --- Storage I/O
  // Called by the transport layer once for each CDB its read-only guard
  // admits. Sends the CDB to the device behind a disk interface path: opens
  // the path shared, with the least access the system needs to pass the
  // CDB through (reading and writing on Windows, reading with SG_IO), sends
  // exactly one request, ignores any sense data, closes the path. Transfers at most
  // request.length bytes into or out of request.buffer. Nothing is
  // interpreted, retried or traced here. A path that cannot be opened gives
  // opened false with lastError; everything else is reported as the system
  // reported it, a request the system gave up after its time-out with
  // timedOut set. The default reaches no device: opened false.
  virtual ScsiPassThroughResult ScsiPassThrough(const std::string& path, const ScsiPassThroughRequest& request) {
    (void)path;
    (void)request;
    return {};
  }
  // The storage device number of a disk interface path (the N of the
  // system's physical drive N), opening and closing the path around the
  // query. The default reaches no device: opened false.
  virtual DeviceNumberResult StorageDeviceNumber(const std::string& path) {
    (void)path;
    return {};
  }

  // What the user can do after the system refused to open a disk or to pass
  // a CDB through for lack of rights; empty while nothing was refused.
  virtual std::string AccessHint() const { return {}; }

  // --- System
  // The system's Windows directory (on other systems the root folder).
  virtual std::string WindowsDirectory() = 0;

private:
  std::vector<std::pair<std::string, Handle>> keptMutexes_;
};

// Sends every trace call's bytes to backend's DebugOut until the returned
// sink is removed (trace::RemoveSink). The program that made the backend adds
// it once.
int AddDebugOutSink(Backend& backend);

}  // namespace platform
