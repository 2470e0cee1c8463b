#pragma once
// The device tree of an emulated machine as the platform presents it: nodes
// with device instance IDs, driver keys and parent / child / sibling links,
// the hub and disk interface lists and the disk drive nodes, in the
// platform's order.

#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

struct TreeNode {
  std::string id;
  std::string driverKey;  // empty: the node has no driver key property
  int parent = -1;
  std::vector<int> children;
  const Disk* disk = nullptr;  // disk drive nodes
};

class DeviceTree {
public:
  // Builds the tree of a finalized machine. The machine must outlive the tree
  // and stay where it is.
  explicit DeviceTree(Machine& machine);

  const std::vector<TreeNode>& Nodes() const { return nodes_; }
  const std::vector<int>& DiskDriveNodes() const { return diskNodes_; }
  const std::vector<std::string>& DiskInterfaces() const { return diskInterfaces_; }
  const std::vector<Hub*>& Hubs() const { return hubs_; }

  // The hub whose interface path equals path, ignoring case and whether it
  // starts with "\\?\" or "\\.\"; nullptr when there is none.
  Hub* FindHub(const std::string& path) const;

private:
  int Add(int parent, std::string id, std::string driverKey);
  void AddHub(int parent, Hub& hub);

  std::vector<TreeNode> nodes_;
  std::vector<int> diskNodes_;
  std::vector<std::string> diskInterfaces_;
  std::vector<Hub*> hubs_;
};

}  // namespace sim
