// File > "Save Pictures" in the Win32 window, in this process: once a save
// pass has ended its drives' pictures are drawn into the folders that pass
// made, and nowhere else.
#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/window/main_form_fixture.h"
#include "tests/window_win32/remote_window.h"
#include "window_win32/win32_main_window.h"
#include "window_win32/win32_save_pictures.h"
#include "window_win32/win32_view.h"

namespace {

class Win32SavePictures : public testing::Test {
protected:
  // The folder picker answered from a queue (empty: cancelled); message
  // boxes noted, not shown.
  struct View : ui::Win32View {
    std::deque<std::string> folderAnswers;
    std::vector<std::string> messages;
    std::optional<std::string> SelectFolder(const std::string&, const std::string&) override {
      if (folderAnswers.empty()) return std::nullopt;
      std::string folder = folderAnswers.front();
      folderAnswers.pop_front();
      return folder;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
  };

  Win32SavePictures()
      : sim(sim::ParseScenario(mainformtest::Scenario({mainformtest::DrivePort("USB0001", R"("serial":"SNAAAA0001")"),
                                                       mainformtest::DrivePort("USB0002", R"("serial":"SNBBBB0002")")}))),
        form(view, *sim) {}

  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    window = std::make_unique<ui::Win32MainWindow>(form.Layout(), form);
    ASSERT_NE(window->Handle(), nullptr);
    view.Attach(window.get());
  }
  void TearDown() override {
    form.WaitForWorkers();
    view.Attach(nullptr);
    window.reset();
  }

  bool Pump(const std::function<bool()>& done, int ms = 10000) {
    return remote::WaitUntil(
        [&] {
          view.ProcessPendingMessages();
          return done();
        },
        ms);
  }
  // A save pass into folder (empty: the picker cancelled), then the window's
  // step after a save handler.
  void Save(const std::string& folder) {
    if (!folder.empty()) view.folderAnswers.push_back(folder);
    form.SaveUartLogButtonClick();
    ui::DrawPicturesAfterSave(*window, form);
  }
  static std::vector<std::string> Pictures(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.path().extension() == ".png") found.push_back(entry.path().string());
    return found;
  }

  testsupport::ScopedSimBackend sim;
  testsupport::FixedClock clock;
  View view;
  TMainForm form;
  std::unique_ptr<ui::Win32MainWindow> window;
};

// A pass without pictures; pictures checked and the picker cancelled; one
// drive pulled and a pass with pictures: only the last pass's drive has
// them, and neither the cancelled save nor the pulled drive's earlier
// folder got any.
TEST_F(Win32SavePictures, DrawsIntoTheFoldersOfThePassJustSavedAlone) {
  window->Show();
  ASSERT_TRUE(Pump([&] { return form.Registry().g_ListedDeviceCount() == 2 && !form.ScanMustWait(); }));
  const testsupport::TempFolder first("velmar_win32_pictures_first");
  Save(first.str());
  ASSERT_TRUE(Pump([&] { return !form.ScanMustWait(); }));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(first.path()), {}), 2);
  EXPECT_EQ(Pictures(first.path()), std::vector<std::string>{});

  SendMessageW(window->Handle(), WM_COMMAND, ui::kSavePicturesCommand, 0);
  ASSERT_TRUE(window->SavePictures());
  Save("");

  std::unique_ptr<sim::UsbDevice> pulled = std::move(sim->Machine().hostControllers[0].rootHub.ports[1].device);
  form.DevicesChanged();
  ASSERT_EQ(form.Registry().g_ListedDeviceCount(), 1);
  const testsupport::TempFolder second("velmar_win32_pictures_second");
  Save(second.str());
  ASSERT_TRUE(Pump([&] { return Pictures(second.path()).size() == 2; }));
  EXPECT_EQ(Pictures(first.path()), std::vector<std::string>{});
  EXPECT_TRUE(view.messages.empty()) << view.messages.front();
}

}  // namespace
