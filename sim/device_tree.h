#pragma once
// The device tree of an emulated machine as the platform presents it: nodes
// with device instance IDs, driver keys and parent / child / sibling links,
// the hub and disk interface lists and the disk drive nodes, in the
// platform's order.
//
// A device pulled from its port keeps its nodes, marked absent: node numbers
// stay those of the same devices whatever is plugged, so a walk that spans a
// plug or a pull meets the same devices again, or fails on a gone one, as a
// walk over the system's own tree does.

#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

struct TreeNode {
  std::string id;
  std::string driverKey;  // empty: the node has no driver key property
  int parent = -1;
  std::vector<int> children;  // present or not
  const Disk* disk = nullptr;  // disk drive nodes
  const UsbDevice* device = nullptr;  // a USB device's node and its disk's
  bool present = true;
};

class DeviceTree {
public:
  // Builds the tree of a finalized machine, pulled devices included. The
  // machine must outlive the tree and stay where it is.
  explicit DeviceTree(Machine& machine);

  // Every node, absent ones too.
  const std::vector<TreeNode>& Nodes() const { return nodes_; }
  // The present node at index, or nullptr.
  const TreeNode* Present(int index) const;
  // The first present child of a node, the present sibling after it: -1 when
  // there is none.
  int FirstChild(int index) const;
  int NextSibling(int index) const;
  // The present disk drive nodes and disk interfaces.
  std::vector<int> DiskDriveNodes() const;
  std::vector<std::string> DiskInterfaces() const;
  const std::vector<Hub*>& Hubs() const { return hubs_; }

  // The hub whose interface path equals path, ignoring case and whether it
  // starts with "\\?\" or "\\.\"; nullptr when there is none.
  Hub* FindHub(const std::string& path) const;

  // Marks the nodes of a USB device (the device and its disk) present or not.
  void SetPresent(const UsbDevice& device, bool present);

private:
  int Add(int parent, std::string id, std::string driverKey);
  void AddHub(int parent, Hub& hub);

  std::vector<TreeNode> nodes_;
  std::vector<int> diskNodes_;
  std::vector<std::string> otherDiskInterfaces_;
  std::vector<Hub*> hubs_;
};

}  // namespace sim
