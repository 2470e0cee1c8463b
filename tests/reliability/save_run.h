#pragma once
// One run of velmar-cli save on a simulated machine, in process: its exit
// status, what it told the user, its trace, the files it wrote and the
// requests the machine received.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "reports/json/report_json.h"
#include "sim/machine.h"
#include "sim/request_record.h"

namespace reliability {

struct SaveRun {
  int status = -1;
  std::string output;    // standard output: the drive folders written
  std::string messages;  // standard error: message boxes and failures
  std::string trace;
  // Every file written, by "drive folder/file name", with its bytes.
  std::map<std::string, std::string> files;
  std::vector<sim::RecordedRequest> requests;
  uint64_t refused = 0;  // commands the read-only guard refused during the run
  uint64_t elapsedMs = 0;  // the simulated machine's virtual clock at the end
  // Requests of the record that no read-only flow sends (see request_check.h).
  std::vector<std::string> disallowed;

  // The files of the drive folders whose names begin with prefix.
  std::map<std::string, std::string> FilesUnder(const std::string& prefix) const;
};

// Runs the save command on machine after setup has prepared its
// backend (faults on its drives, say), reading jobs drives at a time (0: all
// at once, as velmar-cli does unless told). A run that takes longer than a
// minute of real time aborts the test program, naming what. With json, each
// drive folder also gets its JSON report, with json as its origin.
SaveRun RunSave(sim::Machine machine, const std::function<void(simplatform::SimBackend&)>& setup,
                const std::string& what, size_t jobs = 0, const reportjson::Origin* json = nullptr);

// The requests that reached a drive (opened), numbered from 1 per drive as
// the machine's request faults count them.
struct DriveRequest {
  std::string path;
  int number = 0;
  bool dataIn = false;
  uint32_t length = 0;
};
std::vector<DriveRequest> NumberedRequests(const std::vector<sim::RecordedRequest>& record);

// The folder name prefix of the drive at path ("<device number>_").
std::string FolderPrefix(simplatform::SimBackend& backend, const std::string& path);

// The number (counted per drive from 1) of the first request that sends the
// vendor command header of subOpcode to the drive at path; 0 when none did.
int FirstVendorRequest(const std::vector<sim::RecordedRequest>& record, const std::string& path, uint8_t subOpcode);

// The interface path of the first drive of the built-in machine, as a run
// recorded it.
std::string FirstDrivePath(const SaveRun& run);

}  // namespace reliability
