#include "sim/device_tree.h"

#include <algorithm>

namespace sim {

namespace {

std::string Normalised(const std::string& path) {
  std::string text = path;
  if (text.rfind("\\\\?\\", 0) == 0 || text.rfind("\\\\.\\", 0) == 0) text.erase(0, 4);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

DeviceTree::DeviceTree(Machine& machine) {
  Add(-1, "HTREE\\ROOT\\0", "");
  for (HostController& controller : machine.hostControllers) {
    int node = Add(0, controller.instanceId, "");
    AddHub(node, controller.rootHub);
  }
  for (StorageController& controller : machine.storageControllers) {
    int node = Add(0, controller.instanceId, "");
    for (Disk& disk : controller.disks) {
      int diskNode = Add(node, disk.nodeId, "");
      nodes_[diskNode].disk = &disk;
      diskNodes_.push_back(diskNode);
    }
  }
  for (int node : diskNodes_) diskInterfaces_.push_back(nodes_[node].disk->interfacePath);
  diskInterfaces_.insert(diskInterfaces_.end(), machine.otherDiskInterfaces.begin(), machine.otherDiskInterfaces.end());
}

int DeviceTree::Add(int parent, std::string id, std::string driverKey) {
  int index = static_cast<int>(nodes_.size());
  nodes_.push_back(TreeNode{std::move(id), std::move(driverKey), parent, {}, nullptr});
  if (parent >= 0) nodes_[parent].children.push_back(index);
  return index;
}

void DeviceTree::AddHub(int parent, Hub& hub) {
  hubs_.push_back(&hub);
  int node = Add(parent, hub.instanceId, hub.driverKey);
  for (Port& port : hub.ports) {
    if (port.hub) {
      AddHub(node, *port.hub);
    } else if (port.device) {
      UsbDevice& device = *port.device;
      int deviceNode = Add(node, device.instanceId, device.driverKeyUnknown ? "" : device.driverKey);
      if (device.disk) {
        int diskNode = Add(deviceNode, device.disk->nodeId, "");
        nodes_[diskNode].disk = device.disk.get();
        diskNodes_.push_back(diskNode);
      }
    }
  }
}

Hub* DeviceTree::FindHub(const std::string& path) const {
  const std::string wanted = Normalised(path);
  for (Hub* hub : hubs_) {
    if (Normalised(hub->interfacePath) == wanted) return hub;
  }
  return nullptr;
}

}  // namespace sim
