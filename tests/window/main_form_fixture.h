#pragma once
// The main form on a small simulated machine described in JSON, with the
// headless view answering its message boxes.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "tests/support/sim_fixture.h"
#include "window/headless_view.h"
#include "window/main_form.h"
#include "reports/report_files.h"
#include "sim/scenario.h"
#include "tests/support/save_folder.h"
#include "tests/support/sim_fixture.h"

namespace mainformtest {

// A port with a ZR Velmar drive behind a bridge; controller holds the
// controller object's extra keys ("" for none).
inline std::string DrivePort(const std::string& serial, const std::string& controller = "",
                             const std::string& bridge = "JM583") {
  return R"({"device":{"serial":")" + serial + R"(","disk":{"kind":"usbstor","bridge":")" + bridge +
         R"(","controller":{)" + controller + "}}}}";
}

// A machine with one root hub holding the ports (JSON texts, "null" for empty).
inline std::string Scenario(const std::vector<std::string>& ports) {
  std::string list;
  for (const std::string& port : ports) list += (list.empty() ? "" : ",") + port;
  return R"({"hostControllers":[{"ports":[)" + list + "]}]}";
}

struct FormOnMachine {
  explicit FormOnMachine(const std::string& scenario) : sim(sim::ParseScenario(scenario)), form(view, *sim) {}
  testsupport::ScopedSimBackend sim;
  ui::HeadlessView view;
  TMainForm form;
  ui::MainFormLayout& layout() { return form.Layout(); }
};

// An empty folder of its own under the test folder, with fixed date and time
// texts for the file names while it lives.
class SaveFolder : public testsupport::TempFolder {
public:
  explicit SaveFolder(const std::string& name) : TempFolder(name) {}
  // The drive folders made in it, by name, sorted.
  std::vector<std::string> Folders() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  testsupport::FixedClock clock_;
};

}  // namespace mainformtest
