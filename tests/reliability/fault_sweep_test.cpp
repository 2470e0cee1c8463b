// The save command of the built-in machine with a fault at every request it
// sends: the request fails, or is answered with CHECK CONDITION, with zeros,
// or with a short transfer. Every run ends, the drives the fault does not
// touch get exactly the files of a clean run, the read-only guard refuses
// nothing, and a failed request leaves its trace line.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "sim/cdb_kind.h"
#include "tests/reliability/save_run.h"
#include "tests/support/request_check.h"
#include "sim/scenario.h"
#include "tests/reliability/save_run.h"

namespace {

using reliability::DriveRequest;
using reliability::SaveRun;

// The sanitizer build runs every stride-th request: its runs are many times
// slower. Both builds run the first and the last request of every drive.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 7;
#else
constexpr int kStride = 1;
#endif

enum class Effect { Fail, CheckCondition, Zeros, ShortTransfer };

const char* Name(Effect effect) {
  switch (effect) {
    case Effect::Fail: return "failed";
    case Effect::CheckCondition: return "CHECK CONDITION";
    case Effect::Zeros: return "all-zero reply";
    case Effect::ShortTransfer: return "short transfer";
  }
  return "";
}

sim::RequestFault FaultFor(Effect effect, const DriveRequest& request) {
  sim::RequestFault fault;
  fault.request = request.number;
  switch (effect) {
    case Effect::Fail: break;  // the default: the request fails with a device error
    case Effect::CheckCondition: fault.scsiStatus = 2; break;
    case Effect::Zeros: fault.zeros = true; break;
    case Effect::ShortTransfer: fault.transfer = request.length / 2; break;
  }
  return fault;
}

// The files that differ between two runs, with where they first differ.
std::string Differences(const std::map<std::string, std::string>& expected,
                        const std::map<std::string, std::string>& actual) {
  std::string text;
  for (const auto& [name, bytes] : expected) {
    const auto other = actual.find(name);
    if (other == actual.end()) {
      text += "\n  missing " + name;
    } else if (other->second != bytes) {
      size_t at = 0;
      while (at < bytes.size() && at < other->second.size() && bytes[at] == other->second[at]) ++at;
      text += "\n  " + name + " differs at byte " + std::to_string(at) + ": \"" + other->second.substr(at, 60) + "\"";
    }
  }
  for (const auto& [name, bytes] : actual)
    if (!expected.count(name)) text += "\n  unexpected " + name;
  return text;
}

const SaveRun& CleanRun() {
  static const SaveRun clean = reliability::RunSave(sim::BuiltinMachine(), nullptr, "the clean run");
  return clean;
}

// What the sweep saw, for the summary line.
struct Tally {
  int runs = 0, sameFiles = 0, exitOne = 0;
};

void Sweep(Effect effect) {
  const SaveRun& clean = CleanRun();
  ASSERT_EQ(clean.status, 0) << clean.messages;
  ASSERT_EQ(clean.refused, 0u);
  const std::vector<DriveRequest> requests = reliability::NumberedRequests(clean.requests);
  simplatform::SimBackend probe(sim::BuiltinMachine());
  std::map<std::string, int> lastNumber;
  for (const DriveRequest& request : requests) lastNumber[request.path] = request.number;

  Tally tally;
  int swept = 0;
  for (const DriveRequest& request : requests) {
    // Zeros and short transfers change only what a device hands back.
    if ((effect == Effect::Zeros || effect == Effect::ShortTransfer) && !(request.dataIn && request.length > 0))
      continue;
    ++swept;
    if (request.number != 1 && request.number != lastNumber[request.path] && request.number % kStride != 0) continue;
    const std::string what = std::string(Name(effect)) + " at request " + std::to_string(request.number) + " of " +
                             request.path;
    const sim::RequestFault fault = FaultFor(effect, request);
    const SaveRun run = reliability::RunSave(
        sim::BuiltinMachine(),
        [&](simplatform::SimBackend& backend) {
          backend.Drives().Find(request.path)->Description().faults.requests = {fault};
        },
        what);
    ++tally.runs;
    SCOPED_TRACE(what);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
    EXPECT_EQ(run.refused, 0u);
    EXPECT_EQ(run.disallowed, std::vector<std::string>{});

    // The faulty drive's folder: by its number, or without one when the
    // fault kept the scan from numbering it.
    const std::string affected = reliability::FolderPrefix(probe, request.path);
    const auto ofAffected = [&](const auto& file) {
      return file.first.rfind(affected, 0) == 0 || file.first.rfind("4294967295_", 0) == 0;
    };
    std::map<std::string, std::string> cleanOthers = clean.files, runOthers = run.files;
    std::erase_if(cleanOthers, ofAffected);
    std::erase_if(runOthers, ofAffected);
    EXPECT_TRUE(runOthers == cleanOthers) << "a drive the fault did not touch got other files:"
                                          << Differences(cleanOthers, runOthers);
    if (run.files == clean.files) ++tally.sameFiles;
    if (run.status == 1) ++tally.exitOne;

    // A request that failed, or a command whose data the drive refused, is
    // named in the trace.
    if (effect == Effect::Fail) {
      EXPECT_NE(run.trace.find("] = 31"), std::string::npos);
      // A failed command of a listed drive's refresh leaves a report
      // incomplete: the exit status says so. (A fault in the scan keeps the
      // drive from being numbered or listed; the trace names it.)
      std::map<std::string, std::string> cleanOwn = clean.files, runOwn = run.files;
      std::erase_if(cleanOwn, [&](const auto& file) { return file.first.rfind(affected, 0) != 0; });
      std::erase_if(runOwn, [&](const auto& file) { return file.first.rfind(affected, 0) != 0; });
      const bool listed = std::any_of(cleanOwn.begin(), cleanOwn.end(), [](const auto& file) { return !file.second.empty(); });
      if (listed && !runOwn.empty() && runOwn != cleanOwn) {
        EXPECT_EQ(run.status, 1) << "the drive's files differ from the clean run, yet the save exited 0";
      }
    }
    if (effect == Effect::CheckCondition && !request.dataIn) {
      EXPECT_NE(run.trace.find("SCSI Status Fail = 2\n"), std::string::npos);
    }
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "first failing run: %s\n%s", what.c_str(), run.messages.c_str());
      return;
    }
  }
  std::printf("%s: %zu requests in a clean run, %d of them to sweep, %d runs (stride %d): %d wrote the clean run's "
              "files, %d exited 1\n",
              Name(effect), requests.size(), swept, tally.runs, kStride, tally.sameFiles, tally.exitOne);
}

TEST(FaultSweep, ACleanRunSavesEveryDrive) {
  const SaveRun& clean = CleanRun();
  EXPECT_EQ(clean.status, 0) << clean.messages;
  EXPECT_EQ(clean.refused, 0u);
  EXPECT_EQ(clean.disallowed, std::vector<std::string>{});
  EXPECT_FALSE(clean.FilesUnder("1_ZR22110A00013A42(0)/").empty());
  EXPECT_FALSE(clean.FilesUnder("2_ZR22090B00007C15(0)/").empty());
}

// The check the sweep makes over the request record names what a guard that
// admits too much would let through, and nothing the system sends.
TEST(FaultSweep, TheRequestCheckNamesEveryWriteItIsShown) {
  auto request = [](std::vector<uint8_t> cdb, std::vector<uint8_t> data) {
    sim::RecordedRequest r;
    std::copy(cdb.begin(), cdb.end(), r.cdb.begin());
    r.cdbLength = static_cast<uint8_t>(cdb.size());
    r.kind = sim::ClassifyCdb(r.cdb.data(), r.cdbLength);
    r.dataSent = std::move(data);
    r.path = "disk";
    return r;
  };
  auto jmPayload = [](uint8_t opcode, uint8_t cdw10) {
    std::vector<uint8_t> payload(512, 0);
    std::copy_n("NVME", 4, payload.begin());
    payload[8] = opcode;
    payload[8 + 40] = cdw10;
    return payload;
  };
  std::vector<uint8_t> asmBlock(64, 0);
  asmBlock[0] = 0x02;
  asmBlock[40] = 0x05;  // Get Log Page of the commands supported log: not one the system reads
  const std::vector<uint8_t> jmCdb = {0xA1, 0x80, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> asmCdb = {0xEA, 0x5A, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0};
  const std::vector<sim::RecordedRequest> forged = {
      request({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, std::vector<uint8_t>(512)),  // WRITE(10)
      request(jmCdb, jmPayload(0x80, 0)),                                    // Format NVM
      request(asmCdb, asmBlock),
      request({0xA1, 0x83, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, std::vector<uint8_t>(512, 0x5A)),
  };
  const std::vector<std::string> lines = testsupport::DisallowedRequests(forged);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("request 1 (CDB 2Ah 00h) to disk: a CDB of no allowed kind"), std::string::npos);
  EXPECT_NE(lines[1].find("NVMe admin command 80h"), std::string::npos);
  EXPECT_NE(lines[2].find("Get Log Page of log 05h"), std::string::npos);
  EXPECT_NE(lines[3].find("not a vendor command header"), std::string::npos);
  std::vector<uint8_t> vendorHeader(512, 0);
  vendorHeader[0] = 0xFF;
  vendorHeader[1] = 0xE5;
  const std::vector<sim::RecordedRequest> allowed = {
      request({0x12, 0, 0, 0, 36, 0}, {}), request(jmCdb, jmPayload(0x02, 0xC1)), request(jmCdb, jmPayload(0xC2, 0)),
      request({0xA1, 0x83, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, vendorHeader)};
  EXPECT_EQ(testsupport::DisallowedRequests(allowed), std::vector<std::string>{});
}

TEST(FaultSweep, EveryRequestFailed) { Sweep(Effect::Fail); }
TEST(FaultSweep, EveryRequestAnsweredWithCheckCondition) { Sweep(Effect::CheckCondition); }
TEST(FaultSweep, EveryReplyAllZero) { Sweep(Effect::Zeros); }
TEST(FaultSweep, EveryReplyShort) { Sweep(Effect::ShortTransfer); }

}  // namespace
