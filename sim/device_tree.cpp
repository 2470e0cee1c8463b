/*
 * Flattens the machine's controllers, hubs, devices and disks into one vector of nodes that refer
 * to each other by index, and answers walks over it. The constructor makes all the nodes, depth
 * first, and keeps pointers into the machine. After that only the present flags change, through
 * SetPresent, and the walks and disk lists skip nodes whose flag is off.
 */
#include "sim/device_tree.h"

#include <algorithm>

namespace sim {

namespace {

std::string Normalised(const std::string& path) {
  std::string text = path;
  if (text.rfind("\\\\?\\", 0) == 0 || text.rfind("\\\\.\\", 0) == 0) text.erase(0, 4);
  // Only A to Z are folded, whatever the locale; other bytes must match exactly.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

DeviceTree::DeviceTree(Machine& machine) : otherDiskInterfaces_(machine.otherDiskInterfaces) {
  // The root has to be added first: the controllers below name it as parent 0.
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
}

// The parent must already be in nodes_. Callers keep the returned index rather than a reference,
// since a later push_back may move the nodes.
int DeviceTree::Add(int parent, std::string id, std::string driverKey) {
  int index = static_cast<int>(nodes_.size());
  TreeNode node;
  node.id = std::move(id);
  node.driverKey = std::move(driverKey);
  node.parent = parent;
  nodes_.push_back(std::move(node));
  if (parent >= 0) nodes_[parent].children.push_back(index);
  return index;
}

// A hub is listed before the hubs beneath it, and ports are taken in order.
void DeviceTree::AddHub(int parent, Hub& hub) {
  hubs_.push_back(&hub);
  int node = Add(parent, hub.instanceId, hub.driverKey);
  for (Port& port : hub.ports) {
    if (port.hub) {
      AddHub(node, *port.hub);
    } else if (port.device || port.unplugged) {
      // A plugged device takes precedence over a pulled one; a port with neither gets no node.
      UsbDevice& device = port.device ? *port.device : *port.unplugged;
      int deviceNode = Add(node, device.instanceId, device.driverKeyUnknown ? "" : device.driverKey);
      nodes_[deviceNode].device = &device;
      if (device.disk) {
        int diskNode = Add(deviceNode, device.disk->nodeId, "");
        nodes_[diskNode].disk = device.disk.get();
        nodes_[diskNode].device = &device;
        diskNodes_.push_back(diskNode);
      }
      // This must follow the adding of the disk's node, as SetPresent reaches only nodes that
      // already exist.
      if (!port.device) SetPresent(device, false);
    }
  }
}

// Any index is accepted, so the -1 that ends a walk can be passed back in and gives nullptr.
const TreeNode* DeviceTree::Present(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= nodes_.size() || !nodes_[index].present) return nullptr;
  return &nodes_[index];
}

int DeviceTree::FirstChild(int index) const {
  const TreeNode* node = Present(index);
  if (!node) return -1;
  for (int child : node->children)
    if (nodes_[child].present) return child;
  return -1;
}

int DeviceTree::NextSibling(int index) const {
  const TreeNode* node = Present(index);
  if (!node || node->parent < 0) return -1;
  const std::vector<int>& siblings = nodes_[node->parent].children;
  auto it = std::find(siblings.begin(), siblings.end(), index);
  // Steps past index itself before testing: with children 4, 6, 9 and 6 absent, 4 leads to 9 and 9
  // to -1.
  while (it != siblings.end() && ++it != siblings.end())
    if (nodes_[*it].present) return *it;
  return -1;
}

std::vector<int> DeviceTree::DiskDriveNodes() const {
  std::vector<int> nodes;
  for (int node : diskNodes_)
    if (nodes_[node].present) nodes.push_back(node);
  return nodes;
}

std::vector<std::string> DeviceTree::DiskInterfaces() const {
  std::vector<std::string> paths;
  for (int node : DiskDriveNodes()) paths.push_back(nodes_[node].disk->interfacePath);
  // These paths have no nodes, so they are listed whatever is plugged.
  paths.insert(paths.end(), otherDiskInterfaces_.begin(), otherDiskInterfaces_.end());
  return paths;
}

Hub* DeviceTree::FindHub(const std::string& path) const {
  const std::string wanted = Normalised(path);
  for (Hub* hub : hubs_) {
    if (Normalised(hub->interfacePath) == wanted) return hub;
  }
  return nullptr;
}

// Devices are matched by address, so this needs the machine's own object, not a copy.
void DeviceTree::SetPresent(const UsbDevice& device, bool present) {
  for (TreeNode& node : nodes_)
    if (node.device == &device) node.present = present;
}

}  // namespace sim
