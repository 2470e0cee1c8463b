// File > "Capture..." in the Win32 window, in this process: the menu item,
// the folder picker, and a capture that a save pass over its replay finds
// complete.
#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/window_capture.h"
#include "platform/capture/capture_backends.h"
#include "tests/support/save_folder.h"
#include "tests/window/main_form_fixture.h"
#include "window/headless_view.h"
#include "window_win32/win32_main_window.h"
#include "window_win32/win32_save_pictures.h"
#include "window_win32/win32_view.h"

namespace {

// Sends the menu command to a real window and replays the file it writes in a second form. The
// first form reads a simulated machine with two drives through a recorder, and the callback set on
// the window hands that form, the view and the recorder to the capture. The test then loads the
// file, compares the replayed list with the shown one row by row, and runs a save over the replay
// to see whether any request goes unanswered.
class Win32Capture : public testing::Test {
protected:
  // The folder picker answered from a queue (empty: cancelled); message
  // boxes noted, not shown.
  struct View : ui::Win32View {
    std::deque<std::string> folderAnswers;
    std::vector<std::string> messages;
    std::string pickerCaption;
    std::optional<std::string> SelectFolder(const std::string& caption, const std::string&) override {
      // Noted before the queue is looked at, so a cancelled call leaves its caption too.
      pickerCaption = caption;
      if (folderAnswers.empty()) return std::nullopt;
      std::string folder = folderAnswers.front();
      folderAnswers.pop_front();
      return folder;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
  };

  Win32Capture()
      : sim(sim::ParseScenario(mainformtest::Scenario({mainformtest::DrivePort("USB0001", R"("serial":"SNAAAA0001")"),
                                                       mainformtest::DrivePort("USB0002", R"("serial":"SNBBBB0002")")}))),
        recorder(*sim), form(view, recorder) {}

  void SetUp() override {
    // These control classes must be registered before the window creates its children.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    window = std::make_unique<ui::Win32MainWindow>(form.Layout(), form);
    ASSERT_NE(window->Handle(), nullptr);
    view.Attach(window.get());
    // Off before FormShow, so the first scan is not what fills the capture.
    recorder.SetRecording(false);
    window->SetCapture([this] { CaptureListedDrives(form, view, recorder, "", "velmar test"); });
    form.FormShow();
  }
  void TearDown() override {
    // Workers end first, while view and window still exist; the view then lets go of the window
    // before it is destroyed.
    form.WaitForWorkers();
    view.Attach(nullptr);
    window.reset();
  }

  // Members are built in this order: recorder wraps sim, and form takes view and recorder.
  testsupport::ScopedSimBackend sim;
  capture::RecordingBackend recorder;
  testsupport::FixedClock clock;
  View view;
  TMainForm form;
  std::unique_ptr<ui::Win32MainWindow> window;
};

TEST_F(Win32Capture, CaptureWritesTheDrivesOfTheListForAReplay) {
  wchar_t caption[64] = {};
  ASSERT_GT(GetMenuStringW(GetMenu(window->Handle()), ui::kCaptureCommand, caption, 64, MF_BYCOMMAND), 0);
  EXPECT_EQ(std::wstring(caption), L"Capture...");
  const testsupport::TempFolder folder("velmar_win32_capture");
  // Cancelled: nothing is read or written.
  SendMessageW(window->Handle(), WM_COMMAND, ui::kCaptureCommand, 0);
  EXPECT_EQ(view.pickerCaption, "Please Select Capture Path");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  view.folderAnswers.push_back(folder.str());
  // SendMessageW returns once the window procedure has handled the command, so the results can be
  // checked at once.
  SendMessageW(window->Handle(), WM_COMMAND, ui::kCaptureCommand, 0);
  const std::string file = (folder.path() / "Capture.capture").string();
  // Comparing the whole vector also proves that the cancelled run showed no message.
  EXPECT_EQ(view.messages, std::vector<std::string>{"The capture was written to " + file});
  capture::CaptureDocument document;
  std::string error;
  ASSERT_TRUE(capture::LoadCaptureFile(file, document, error)) << error;

  const std::vector<ui::ListItem> shown = form.Layout().DeviceListView.Items();
  ASSERT_EQ(shown.size(), 2u);
  capture::ReplayBackend replay(document);
  ui::HeadlessView headless;
  TMainForm replayed(headless, replay);
  replayed.FormShow();
  // Must stop here on a mismatch, as the loop indexes both lists by the same row.
  ASSERT_EQ(replayed.Layout().DeviceListView.Items().size(), shown.size());
  for (size_t row = 0; row < shown.size(); ++row)
    EXPECT_EQ(replayed.Layout().DeviceListView.Items()[row].subItems, shown[row].subItems);
  const testsupport::TempFolder saved("velmar_win32_capture_replayed");
  headless.folderAnswers.push_back(saved.str());
  replayed.SaveUartLogButtonClick();
  replayed.WaitForWorkers();
  EXPECT_EQ(replay.Unanswered(), 0u);
  // Counts top-level entries only, since directory_iterator does not descend.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved.path()), std::filesystem::directory_iterator()), 2);
}

}  // namespace
