#pragma once
// The NVMe controller behind an emulated bridge. It executes the admin
// commands a bridge carries to it and answers from its description:
//
// - Identify: CNS 00h (namespace 1), CNS 01h (the controller), CNS 02h (the
//   active namespace list);
// - Get Log Page: 02h (SMART / health, built from the description), C0h and
//   C1h (vendor logs, zero unless described) and any other log the
//   description lists;
// - the vendor commands C1h and C2h, which the vendor part answers
//   (vendor_controller.h).
//
// Anything else completes with an error status. The controller never builds
// more data than the host can take. New commands go into Execute's dispatch;
// state the controller keeps between commands lives in this class.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/controller_description.h"

namespace sim {

constexpr size_t kNvmeCommandSize = 64;
constexpr size_t kIdentifySize = 4096;
constexpr size_t kLogPageImageSize = 4096;

// Completion status: status code type in bits 10:8, status code in bits 7:0.
constexpr uint16_t kNvmeSuccess = 0x0000;
constexpr uint16_t kNvmeInvalidOpcode = 0x0001;
constexpr uint16_t kNvmeInvalidField = 0x0002;
constexpr uint16_t kNvmeInvalidNamespace = 0x000B;
constexpr uint16_t kNvmeInvalidLogPage = 0x0109;

// Which way an admin command moves data, from bits 1:0 of its opcode.
enum class NvmeDataDirection { None = 0, ToController = 1, FromController = 2, Both = 3 };
inline NvmeDataDirection DataDirectionOf(uint8_t opcode) { return static_cast<NvmeDataDirection>(opcode & 3); }

struct AdminCompletion {
  uint16_t status = kNvmeSuccess;
  std::vector<uint8_t> data;  // what the controller moves to the host
};

class VendorController;

class NvmeController {
public:
  // The description must outlive the controller.
  explicit NvmeController(const ControllerDescription& description);
  ~NvmeController();

  // Executes one admin command (a 64-byte submission queue entry). dataOut
  // is what the host sent with it; dataInRoom the most the host can take.
  AdminCompletion Execute(const uint8_t* command, const std::vector<uint8_t>& dataOut, uint32_t dataInRoom);

  // The structures the controller serves, whole.
  std::vector<uint8_t> IdentifyControllerData() const;
  std::vector<uint8_t> IdentifyNamespaceData() const;
  // A log page's 4096-byte image; empty when the controller has no such log.
  std::vector<uint8_t> LogPageImage(uint8_t logId) const;
  // The vendor part: vendor-command mode and the two-phase exchange.
  VendorController& Vendor() { return *vendor_; }

private:
  AdminCompletion Identify(const uint8_t* command, uint32_t dataInRoom) const;
  AdminCompletion GetLogPage(const uint8_t* command, uint32_t dataInRoom) const;

  const ControllerDescription& description_;
  std::unique_ptr<VendorController> vendor_;
};

}  // namespace sim
