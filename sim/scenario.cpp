/*
 * Turns scenario JSON into a finished Machine. ParseScenario walks the document from the top, and
 * ParsePorts and ParsePort call each other to follow hubs to any depth. Keys that are left out
 * keep the defaults of the machine's structs, while an unknown key or a value that cannot be
 * converted ends the parse with a ScenarioError naming the place. The timeline is read once all
 * ports exist, because its events refer to them by path, and Finalize then derives the missing
 * names. Files and the built-in scenario take the same route.
 */
#include "sim/scenario.h"

#include <fstream>
#include <initializer_list>
#include <limits>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "foundation/file_path.h"
#include "sim/scenario_drive.h"
#include "sim/scenario_values.h"

namespace sim {

namespace {

using nlohmann::json;

// Being noreturn lets a function such as ParseBridge end in a call to it without returning a
// value.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

// Catches misspelt keys, which Read would take for absent ones. A new key must therefore be added
// to the list of its object as well as read, even when another function does the reading.
void ExpectObject(const json& value, const std::string& where, std::initializer_list<const char*> keys) {
  if (!value.is_object()) Fail(where, "expected an object");
  for (auto it = value.begin(); it != value.end(); ++it) {
    bool known = false;
    for (const char* key : keys) known = known || it.key() == key;
    if (!known) Fail(where, "unknown key \"" + it.key() + "\"");
  }
}

template <typename T>
void Read(const json& object, const char* key, T& out, const std::string& where) {
  // An absent key leaves out as the caller set it, so defaults are whatever it held before. A key
  // set to null is present and fails as a wrong type.
  auto it = object.find(key);
  if (it == object.end()) return;
  try {
    out = it->get<T>();
  } catch (const json::exception&) {
    Fail(where + "." + key, "wrong type");
  }
}

// Names are matched exactly, including case.
BridgeKind ParseBridge(const std::string& name, const std::string& where) {
  if (name == "JM583") return BridgeKind::JM583;
  if (name == "ASM2362") return BridgeKind::ASM2362;
  if (name == "none") return BridgeKind::None;
  Fail(where, "bridge must be JM583, ASM2362 or none");
}

Disk ParseDisk(const json& value, const std::string& where, bool internal) {
  ExpectObject(value, where,
               {"kind", "vendor", "product", "revision", "instance", "nodeId", "interfacePath", "bridge",
                "failDeviceId", "failParent", "sectors", "deviceNumber", "controller", "faults"});
  Disk disk;
  disk.kind = internal ? DiskKind::Internal : DiskKind::Usbstor;
  // A scenario's disk has no bridge unless it names one, and an empty kind means the key was left
  // out.
  std::string kind, bridge = "none";
  Read(value, "kind", kind, where);
  // Only USB disks choose their kind here. An internal disk is Internal because of the list it
  // stands in, whatever its kind key says.
  if (!internal && kind == "uas") disk.kind = DiskKind::Uas;
  else if (!kind.empty() && kind != "usbstor" && !internal) Fail(where + ".kind", "must be usbstor or uas");
  Read(value, "vendor", disk.vendor, where);
  Read(value, "product", disk.product, where);
  Read(value, "revision", disk.revision, where);
  Read(value, "instance", disk.instance, where);
  Read(value, "nodeId", disk.nodeId, where);
  Read(value, "interfacePath", disk.interfacePath, where);
  Read(value, "bridge", bridge, where);
  disk.bridge = ParseBridge(bridge, where + ".bridge");
  Read(value, "failDeviceId", disk.failDeviceId, where);
  Read(value, "failParent", disk.failParent, where);
  // Given the remaining keys allowed above (sectors, deviceNumber, controller and faults) once the
  // bridge is set.
  ParseDiskStorage(value, disk, where);
  return disk;
}

// Declared ahead because ParsePort needs it for an external hub, and it in turn calls ParsePort
// for each port listed.
void ParsePorts(const json& object, Hub& hub, const std::string& where);

Port ParsePort(const json& value, const std::string& where) {
  Port port;
  // A null keeps a place in the array: in [null, {...}] the second entry is still ports[1], the
  // index that timeline paths use.
  if (value.is_null()) return port;
  ExpectObject(value, where, {"status", "device", "hub", "faults", "plugged"});
  Read(value, "status", port.status, where);
  if (value.contains("faults")) {
    const json& faults = value["faults"];
    ExpectObject(faults, where + ".faults", {"connectionInformation", "connectionName", "driverKey"});
    Read(faults, "connectionInformation", port.faults.connectionInformation, where + ".faults");
    Read(faults, "connectionName", port.faults.connectionName, where + ".faults");
    Read(faults, "driverKey", port.faults.driverKey, where + ".faults");
  }
  // Checked before either is built, so a port never ends up with both.
  if (value.contains("device") && value.contains("hub")) Fail(where, "a port holds a device or a hub, not both");
  if (value.contains("device")) {
    const json& device = value["device"];
    const std::string at = where + ".device";
    ExpectObject(device, at, {"vid", "pid", "serial", "instanceId", "driverKey", "driverKeyUnknown", "disk"});
    port.device = std::make_unique<UsbDevice>();
    Read(device, "vid", port.device->vid, at);
    Read(device, "pid", port.device->pid, at);
    Read(device, "serial", port.device->serial, at);
    Read(device, "instanceId", port.device->instanceId, at);
    Read(device, "driverKey", port.device->driverKey, at);
    Read(device, "driverKeyUnknown", port.device->driverKeyUnknown, at);
    // Without a disk key the pointer stays null, which describes a USB device that is not a disk.
    if (device.contains("disk")) port.device->disk = std::make_unique<Disk>(ParseDisk(device["disk"], at + ".disk", false));
  }
  bool plugged = true;
  scenariovalues::ReadBool(value, "plugged", plugged, where);
  // This also refuses plugged: false on a port with a hub or with nothing in it.
  if (!plugged && !port.device) Fail(where + ".plugged", "only a port with a device can start with it pulled");
  // Has to follow the device's parsing, since it moves the finished device to unplugged, from
  // where a timeline event can bring it back.
  if (!plugged) PullDevice(port);
  if (value.contains("hub")) {
    const json& hub = value["hub"];
    const std::string at = where + ".hub";
    ExpectObject(hub, at,
                 {"vid", "pid", "instanceId", "interfacePath", "connectionName", "driverKey", "ports", "portCount",
                  "failOpen", "failNodeInformation"});
    port.hub = std::make_unique<Hub>();
    Read(hub, "vid", port.hub->vid, at);
    Read(hub, "pid", port.hub->pid, at);
    Read(hub, "instanceId", port.hub->instanceId, at);
    Read(hub, "connectionName", port.hub->connectionName, at);
    // Reads the hub's other keys as well as its ports, and recurses for hubs further down.
    ParsePorts(hub, *port.hub, at);
  }
  return port;
}

// Ports, interface path, driver key and faults shared by root hubs and
// external hubs.
void ParsePorts(const json& object, Hub& hub, const std::string& where) {
  Read(object, "interfacePath", hub.interfacePath, where);
  Read(object, "driverKey", hub.driverKey, where);
  Read(object, "failOpen", hub.failOpen, where);
  Read(object, "failNodeInformation", hub.failNodeInformation, where);
  if (object.contains("ports")) {
    const json& ports = object["ports"];
    if (!ports.is_array()) Fail(where + ".ports", "expected an array");
    for (size_t i = 0; i < ports.size(); ++i)
      hub.ports.push_back(ParsePort(ports[i], where + ".ports[" + std::to_string(i) + "]"));
  }
  // The listed ports are the default count. With two listed, a portCount of 4 adds two empty ports
  // and a portCount of 1 is refused. More than 255 listed ports fail the check even without the
  // key.
  int portCount = static_cast<int>(hub.ports.size());
  Read(object, "portCount", portCount, where);
  if (portCount < static_cast<int>(hub.ports.size()) || portCount > 255)
    Fail(where + ".portCount", "must cover the listed ports and be at most 255");
  hub.ports.resize(static_cast<size_t>(portCount));
}

// Plugs and pulls of the machine's ports, in time order. Each is checked
// against the state the events before it leave: a device can only be pulled
// while it is in and plugged back while it is out.
void ParseTimeline(const json& value, Machine& machine) {
  if (!value.is_array()) Fail("timeline", "expected an array");
  // Keyed by the port itself and not its path text. The pointers hold because the machine's ports
  // are all in place and nothing here adds or moves one.
  std::map<const Port*, bool> in;  // each port's device, as the events so far leave it
  uint64_t last = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const std::string where = "timeline[" + std::to_string(i) + "]";
    const json& event = value[i];
    ExpectObject(event, where, {"atMs", "pull", "plug"});
    if (!event.contains("atMs")) Fail(where, "an event needs its time, atMs");
    const json& at = event["atMs"];
    // Gives a negative time its own message before the general number check.
    if (at.is_number() && at.get<double>() < 0) Fail(where + ".atMs", "a time cannot be negative");
    // The limit is that of PlugEvent's 32-bit atMs, to which the value is cast below.
    const uint64_t atMs = scenariovalues::Number(at, where + ".atMs", std::numeric_limits<uint32_t>::max());
    // Equal times are allowed and keep their listed order: 100 then 100 passes, 100 then 99 fails.
    if (atMs < last) Fail(where + ".atMs", "earlier than the event before it; the timeline is in time order");
    last = atMs;
    // The two are equal when both keys are present or both are missing, and either case is
    // refused.
    if (event.contains("pull") == event.contains("plug")) Fail(where, "an event either pulls or plugs one port");
    const bool plug = event.contains("plug");
    const std::string key = plug ? "plug" : "pull";
    std::string path;
    Read(event, key.c_str(), path, where);
    Port* port = FindPort(machine, path);
    if (!port) Fail(where + "." + key, "no port \"" + path + "\" in this machine");
    // A port whose device starts pulled holds it in unplugged, so it still counts as having one.
    if (!port->device && !port->unplugged) Fail(where + "." + key, "the port " + path + " holds no USB device");
    // The first event for a port takes the starting state from the machine; later ones find the
    // state left by the event before. For a device that starts in, pull, plug, pull is accepted,
    // while a second pull in a row fails.
    bool& deviceIn = in.try_emplace(port, port->device != nullptr).first->second;
    if (!plug && !deviceIn) Fail(where + ".pull", "the device of " + path + " is already out");
    if (plug && deviceIn) Fail(where + ".plug", "the device of " + path + " is already in");
    // Only this record changes. The machine's ports keep their starting state, and the events are
    // stored to be played later.
    deviceIn = plug;
    machine.timeline.push_back(PlugEvent{static_cast<uint32_t>(atMs), plug, path});
  }
}

}  // namespace

Machine ParseScenario(const std::string& text) {
  json root;
  try {
    // Syntax errors are rethrown as ScenarioError, so callers have one type to catch for bad JSON
    // and bad content alike.
    root = json::parse(text);
  } catch (const json::parse_error& error) {
    throw ScenarioError(std::string("scenario is not valid JSON: ") + error.what());
  }
  // The description key is accepted but not read, which leaves it free for notes.
  ExpectObject(root, "scenario",
               {"description", "windowsDirectory", "faults", "hostControllers", "storageControllers",
                "otherDiskInterfaces", "requestLatencyUs", "timeline"});
  Machine machine;
  Read(root, "windowsDirectory", machine.windowsDirectory, "scenario");
  Read(root, "otherDiskInterfaces", machine.otherDiskInterfaces, "scenario");
  Read(root, "requestLatencyUs", machine.requestLatencyUs, "scenario");
  if (root.contains("faults")) {
    const json& faults = root["faults"];
    ExpectObject(faults, "faults", {"hubList", "diskList", "diskNodeList", "locateRootStatus", "reenumerateStatus"});
    Read(faults, "hubList", machine.faults.hubList, "faults");
    Read(faults, "diskList", machine.faults.diskList, "faults");
    Read(faults, "diskNodeList", machine.faults.diskNodeList, "faults");
    Read(faults, "locateRootStatus", machine.faults.locateRootStatus, "faults");
    Read(faults, "reenumerateStatus", machine.faults.reenumerateStatus, "faults");
  }
  if (root.contains("hostControllers")) {
    const json& controllers = root["hostControllers"];
    if (!controllers.is_array()) Fail("hostControllers", "expected an array");
    for (size_t i = 0; i < controllers.size(); ++i) {
      const std::string where = "hostControllers[" + std::to_string(i) + "]";
      const json& value = controllers[i];
      ExpectObject(value, where,
                   {"instanceId", "rootHub", "rootHubInstanceId", "interfacePath", "driverKey", "ports", "portCount",
                    "failOpen", "failNodeInformation"});
      HostController controller;
      Read(value, "instanceId", controller.instanceId, where);
      Read(value, "rootHub", controller.rootHubKind, where);
      // The controller and its root hub share one JSON object, so the hub's instance ID needs a
      // key of its own. ParsePorts reads the hub's other values from the same object.
      Read(value, "rootHubInstanceId", controller.rootHub.instanceId, where);
      ParsePorts(value, controller.rootHub, where);
      // Moved because ports own their devices and hubs through unique_ptr, so a controller cannot
      // be copied.
      machine.hostControllers.push_back(std::move(controller));
    }
  }
  if (root.contains("storageControllers")) {
    const json& controllers = root["storageControllers"];
    if (!controllers.is_array()) Fail("storageControllers", "expected an array");
    for (size_t i = 0; i < controllers.size(); ++i) {
      const std::string where = "storageControllers[" + std::to_string(i) + "]";
      ExpectObject(controllers[i], where, {"instanceId", "disks"});
      StorageController controller;
      Read(controllers[i], "instanceId", controller.instanceId, where);
      if (controllers[i].contains("disks")) {
        const json& disks = controllers[i]["disks"];
        if (!disks.is_array()) Fail(where + ".disks", "expected an array");
        // The true passed here marks the disks as internal.
        for (size_t d = 0; d < disks.size(); ++d)
          controller.disks.push_back(ParseDisk(disks[d], where + ".disks[" + std::to_string(d) + "]", true));
      }
      machine.storageControllers.push_back(std::move(controller));
    }
  }
  // Must come after the host controllers: FindPort searches the machine as built so far.
  if (root.contains("timeline")) ParseTimeline(root["timeline"], machine);
  // Comes last so that names are derived for the complete machine; callers need not call it again.
  machine.Finalize();
  return machine;
}

Machine LoadScenarioFile(const std::string& path) {
  // Binary mode hands the bytes to the parser without newline translation.
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) throw ScenarioError("cannot open scenario file " + path);
  std::ostringstream text;
  // An empty file yields empty text, which the parser then rejects as invalid JSON.
  text << file.rdbuf();
  return ParseScenario(text.str());
}

// Parsed anew on each call, so every caller gets a machine of its own to change.
Machine BuiltinMachine() { return ParseScenario(BuiltinScenarioText()); }

}  // namespace sim
