// velmar.exe on the built-in simulated machine, driven from this process
// through its real controls: the scan at start, a row click, ScanDisk, Save
// with the folder picker answered or cancelled. Pictures of the window and
// of each tab land in the build folder.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/window_win32/remote_window.h"
#include "tests/support/saved_sections.h"
#include "pictures/wear_pictures.h"
#include "window/main_form_layout.h"
#include "reports/wear_map.h"
#include "window_win32/control_ids.h"
#include "window_win32/win32_save_pictures.h"
#include "window_win32/win32_wear_map.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kCaption[] = L"ZR Velmar Utility Tool V0.05b";
constexpr wchar_t kPickerCaption[] = L"Please Select Save Path";
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr int kMessageTextId = 0xFFFF;  // the text of a message box

std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::string N(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each drive folder's files, named without the date and time in front
// ("SystemInfo.txt"), with their bytes.
using SavedFiles = std::map<std::string, std::map<std::string, std::string>>;

SavedFiles ReadSaved(const fs::path& folder) {
  SavedFiles saved;
  std::error_code error;
  for (const auto& drive : fs::directory_iterator(folder, error)) {
    auto& files = saved[drive.path().filename().string()];
    for (const auto& file : fs::directory_iterator(drive.path(), error)) {
      std::string name = file.path().filename().string();
      // A part still being written is no file under its name yet (and
      // reading it would hold up its rename).
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) continue;
      // "<date>_<time>_SystemInfo.txt": the kind is what follows the last '_'.
      const size_t kind = name.rfind('_');
      files[kind == std::string::npos ? name : name.substr(kind + 1)] = ReadFile(file.path());
    }
  }
  return saved;
}

// Folders whose names the ANSI code page cannot spell: a German user's and a
// Japanese user's.
const std::vector<fs::path> kUnicodeFolders{L"C:\\users\\Public\\Prüfung", L"C:\\users\\Public\\検査フォルダ"};

// A text as velmar prints and traces names: UTF-8.
std::string Utf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
  utf8.pop_back();
  return utf8;
}

// A folder made empty for a test and removed when the test ends.
class FreshFolder {
public:
  explicit FreshFolder(fs::path path) : path_(std::move(path)) {
    std::error_code error;
    fs::remove_all(path_, error);
    fs::create_directories(path_);
  }
  ~FreshFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

fs::path TestTemp(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return fs::path(temp) / "velmar_win32_test" / name;
}

// velmar-cli.exe with these arguments to its end (at most 60 s); its
// standard output, CR LF read as LF.
std::string RunCli(const std::wstring& arguments, const fs::path& output, DWORD& code) {
  code = 99;
  EXPECT_TRUE(remote::RunWritingOutput(remote::SystemPath(VELMAR_CLI_EXE), arguments, output.wstring(), 60000, code))
      << "velmar-cli.exe " << Utf8(arguments) << " did not end within 60 s";
  std::string text = ReadFile(output);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

class VelmarWindow : public testing::Test {
protected:
  void SetUp() override {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = fs::path(temp) / "velmar_win32_test" / name;
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    program_ = std::make_unique<remote::Program>(remote::SystemPath(VELMAR_EXE),
                                                 SimulateOption() + L" --trace \"" + TracePath().wstring() + L"\"",
                                                 folder_.wstring());
    ASSERT_TRUE(program_->Started()) << "velmar.exe did not start: " << VELMAR_EXE;
    window_ = program_->WaitForWindow(nullptr, kCaption, 30000);
    ASSERT_NE(window_, nullptr) << "no window captioned ZR Velmar Utility Tool V0.05b within 30 s";
  }

  void TearDown() override {
    if (window_ == nullptr) return;
    EXPECT_EQ(MessageBox(), nullptr) << "a message box nobody expected is open";
    // The window closes when asked and the program ends with status 0.
    PostMessageW(window_, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(program_->WaitForExit(10000, code)) << "velmar.exe did not end within 10 s of WM_CLOSE";
    EXPECT_EQ(code, 0u);
  }

  fs::path TracePath() const { return folder_ / "trace.txt"; }
  // The machine the program runs on: the built-in one unless a test says.
  virtual std::wstring SimulateOption() const { return L"--simulate"; }

  HWND Control(const ui::Component& component) const {
    return remote::Child(window_, ui::ControlIdOf(layout_, component));
  }
  HWND List() const { return Control(layout_.DeviceListView); }

  // The list shows the drives in system firmware: two on the built-in machine.
  void WaitForTheList(int rows = 2) {
    ASSERT_TRUE(remote::WaitUntil([&] { return remote::ItemCount(List()) == rows; }, 20000))
        << "the list has " << remote::ItemCount(List()) << " rows, not " << rows << ", 20 s after start";
  }

  // The next message box of the program: its text, after pressing its OK.
  std::string AnswerMessageBox(int ms) {
    HWND box = nullptr;
    if (!remote::WaitUntil([&] { return (box = MessageBox()) != nullptr; }, ms)) return "<no message box>";
    const std::string text = N(remote::Text(GetDlgItem(box, kMessageTextId)));
    remote::Press(GetDlgItem(box, IDOK));
    EXPECT_TRUE(remote::WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000))
        << "the message box \"" << text << "\" stayed open";
    return text;
  }
  // A message box of the program (a dialog with a message text), or nullptr.
  HWND MessageBox() const {
    HWND box = program_->FindWindow(kDialogClass, nullptr);
    return box != nullptr && GetDlgItem(box, kMessageTextId) != nullptr ? box : nullptr;
  }

  std::wstring MemoText(const ui::Memo& memo) const { return remote::Text(Control(memo)); }

  // True once the window's thread has answered a message sent to it.
  bool Answers() const {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
  }

  bool ButtonsEnabled() const {
    return IsWindowEnabled(Control(layout_.Button2)) && IsWindowEnabled(Control(layout_.Button3));
  }

  // The File menu by keyboard, as a user without a mouse opens it: the menu
  // bar, down into File, down to the entry, Enter.
  void ChooseFileMenuEntry(int entry) {
    PostMessageW(window_, WM_SYSCOMMAND, SC_KEYMENU, 0);
    remote::Key(window_, VK_DOWN);
    for (int i = 0; i < entry; ++i) remote::Key(window_, VK_DOWN);
    remote::Key(window_, VK_RETURN);
  }

  // The folder picker, once it is open: its caption, and the folder typed
  // into its edit box.
  HWND WaitForPicker() { return program_->WaitForWindow(kDialogClass, kPickerCaption, 10000); }
  void TypeIntoPicker(HWND picker, const fs::path& folder) {
    HWND edit = remote::ChildOfClass(picker, L"Edit");
    ASSERT_NE(edit, nullptr) << "the folder picker has no edit box";
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.wstring().c_str()));
    ASSERT_EQ(remote::Text(edit), folder.wstring());
  }

  std::wstring PicturePath(const std::string& name) const {
    return remote::SystemPath(std::string(VELMAR_TEST_IMAGE_DIR) + "/velmar_win32_" + name + ".png");
  }

  // Clicks a row of the list and waits until that drive's refresh, its
  // worker included, has ended.
  void RefreshRow(int row, int ms) {
    const std::wstring serial = remote::ItemText(List(), row, 2);
    ASSERT_FALSE(serial.empty());
    const RECT place = remote::ItemRect(List(), row);
    remote::Click(List(), {(place.left + place.right) / 2, (place.top + place.bottom) / 2});
    ASSERT_TRUE(remote::WaitUntil(
        [&] { return MemoText(layout_.DeviceInfoMemo).find(serial) != std::wstring::npos; }, ms))
        << "Device Info does not show " << N(serial);
    HWND gauge = Control(layout_.CGauge1);
    ASSERT_TRUE(remote::WaitUntil(
        [&] {
          return !remote::HasStyle(gauge, WS_VISIBLE) && ButtonsEnabled() &&
                 MemoText(layout_.DetailedBadBlockInfoMemo).find(L"Physical Bad Block") != std::wstring::npos;
        },
        ms))
        << "the refresh of row " << row << " did not end";
  }

  // Chooses the "Wear Map" tab: its control alone is shown.
  HWND ChooseWearMapTab() {
    HWND tabs = Control(layout_.PageControl1);
    HWND map = remote::Child(window_, ui::kWearMapControlId);
    const RECT place = remote::TabRect(tabs, 6);
    remote::Click(tabs, {(place.left + place.right) / 2, (place.top + place.bottom) / 2});
    EXPECT_TRUE(remote::WaitUntil([&] { return map != nullptr && IsWindowVisible(map) != FALSE; }, 5000))
        << "the wear map did not show";
    EXPECT_EQ(remote::CurrentTab(tabs), 6);
    for (const ui::TabSheet* sheet : {&layout_.TabSheet1, &layout_.TabSheet2, &layout_.TabSheet3, &layout_.TabSheet4,
                                      &layout_.TabSheet5, &layout_.TabSheet6}) {
      EXPECT_FALSE(IsWindowVisible(Control(*sheet))) << sheet->Name();
    }
    return map;
  }

  // The shown map against the model built from the memos the window shows:
  // the report's units and CH/CE columns; points of the heat map are the
  // model's cells, drawn in the model's colours; hovering one shows the
  // model's words in the tooltip. A picture with the tooltip shown.
  void CheckWearMap(HWND map, const std::string& picture) {
    const std::string eraseCounts = N(MemoText(layout_.EraseCountMemo));
    const wearmap::WearMap model = wearmap::WearMap::Build(eraseCounts, N(MemoText(layout_.BadBlockSummaryMemo)),
                                                           N(MemoText(layout_.DetailedBadBlockInfoMemo)));
    // The report's size straight from its text: the headings of the first
    // row, and a row per unit after it.
    std::stringstream lines(eraseCounts);
    std::string line;
    std::getline(lines, line);
    int headings = 0;  // "[channel]/[CE]" each
    for (size_t at = line.find("]/["); at != std::string::npos; at = line.find("]/[", at + 1)) ++headings;
    int units = 0;
    while (std::getline(lines, line)) units += line.size() > 1;
    ASSERT_GT(units, 0);
    ASSERT_GT(headings, 0);
    EXPECT_EQ(model.Rows(), units);
    EXPECT_EQ(model.Columns(), headings);
    const auto grid = static_cast<uint64_t>(SendMessageW(map, ui::kWearMapGridMessage, 0, 0));
    EXPECT_EQ(static_cast<int>(grid & 0xFFFFFFFF), units);
    EXPECT_EQ(static_cast<int>(grid >> 32), headings);

    const auto packed = static_cast<uint64_t>(SendMessageW(map, ui::kWearMapHeatRectMessage, 0, 0));
    const RECT heat{static_cast<LONG>(packed & 0xFFFF), static_cast<LONG>((packed >> 16) & 0xFFFF),
                    static_cast<LONG>((packed >> 32) & 0xFFFF), static_cast<LONG>(packed >> 48)};
    RECT client{};
    GetClientRect(map, &client);
    const int width = heat.right - heat.left, height = heat.bottom - heat.top;
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    EXPECT_TRUE(heat.left >= 0 && heat.top >= 0 && heat.right <= client.right && heat.bottom <= client.bottom);
    // Zoomed to fit: whole pixels a cell, and a pixel row a unit (or several
    // units a pixel row when they do not fit).
    EXPECT_EQ(width % headings, 0);
    const int pixelRows = height >= units ? units : height;
    EXPECT_EQ(height % pixelRows, 0);
    EXPECT_GT(height, (client.bottom - client.top) / 2);

    // The corners, the middle, and the first later bad unit shown (or, in a
    // report without one, the first unit without a count).
    const std::vector<wearmap::Rgb> raster = model.Raster(pixelRows);
    const int cellHeight = height / pixelRows, cellWidth = width / headings;
    std::vector<POINT> points{{heat.left, heat.top}, {heat.right - 1, heat.bottom - 1},
                              {(heat.left + heat.right) / 2, (heat.top + heat.bottom) / 2}};
    for (const wearmap::CellKind kind : {wearmap::CellKind::kLaterBad, wearmap::CellKind::kNoCount}) {
      for (int y = 0; y < pixelRows && points.size() == 3; ++y) {
        const int unit = static_cast<int>(static_cast<int64_t>(y) * units / pixelRows);
        for (int m = 0; m < headings && points.size() == 3; ++m) {
          if (model.Kind(unit, m) == kind)
            points.push_back({heat.left + m * cellWidth + cellWidth / 2, heat.top + y * cellHeight + cellHeight / 2});
        }
      }
    }
    EXPECT_EQ(points.size(), 4u) << "every unit of the report has a count";
    HDC screen = GetDC(nullptr);
    auto shownColour = [&](POINT at) {
      ClientToScreen(map, &at);
      return GetPixel(screen, at.x, at.y);
    };
    auto modelColour = [&](POINT at) {
      const wearmap::Rgb c = raster[static_cast<size_t>((at.y - heat.top) / cellHeight * headings + (at.x - heat.left) / cellWidth)];
      return RGB(c.r, c.g, c.b);
    };
    // A busy program paints late.
    EXPECT_TRUE(remote::WaitUntil([&] { return shownColour(points[0]) == modelColour(points[0]); }, 5000));
    for (const POINT& at : points) {
      const int column = (at.x - heat.left) / cellWidth;
      const int unit = static_cast<int>(static_cast<int64_t>((at.y - heat.top) / cellHeight) * units / pixelRows);
      const auto hit = static_cast<uint64_t>(SendMessageW(map, ui::kWearMapHitTestMessage, 0, MAKELPARAM(at.x, at.y)));
      EXPECT_EQ(static_cast<int>(hit & 0xFFFFFFFF), unit) << at.x << "," << at.y;
      EXPECT_EQ(static_cast<int>(hit >> 32), column) << at.x << "," << at.y;
      EXPECT_EQ(shownColour(at), modelColour(at)) << at.x << "," << at.y;
    }
    ReleaseDC(nullptr, screen);
    for (const POINT off : {POINT{heat.left - 1, heat.top}, POINT{heat.left, heat.bottom}, POINT{heat.right, heat.top}}) {
      EXPECT_EQ(SendMessageW(map, ui::kWearMapHitTestMessage, 0, MAKELPARAM(off.x, off.y)), -1) << off.x << "," << off.y;
    }

    HWND tooltip = reinterpret_cast<HWND>(SendMessageW(map, ui::kWearMapTooltipMessage, 0, 0));
    ASSERT_NE(tooltip, nullptr);
    const POINT hovered = points.back();
    const int unit = static_cast<int>(static_cast<int64_t>((hovered.y - heat.top) / cellHeight) * units / pixelRows);
    const std::string expected = model.Describe(unit, (hovered.x - heat.left) / cellWidth);
    remote::Hover(map, hovered);
    EXPECT_TRUE(remote::WaitUntil([&] { return IsWindowVisible(tooltip) && N(remote::Text(tooltip)) == expected; }, 5000))
        << "the tooltip shows \"" << N(remote::Text(tooltip)) << "\", not \"" << expected << "\"";
    EXPECT_TRUE(remote::SavePicture(window_, PicturePath(picture)));
    remote::Hover(map, {2, 2});
    EXPECT_TRUE(remote::WaitUntil([&] { return !IsWindowVisible(tooltip); }, 5000)) << "the tooltip stayed off the map";
  }

  ui::MainFormLayout layout_;  // the components the window shows, with their IDs and places
  fs::path folder_;            // the program's working folder, fresh for each test
  std::unique_ptr<remote::Program> program_;
  HWND window_ = nullptr;
};

// Every control sits in its parent's window at the layout's place, with the
// layout's texts; the list fills at start with what velmar-cli scan lists.
TEST_F(VelmarWindow, ShowsTheLayoutAndTheListFillsAtStart) {
  WaitForTheList();
  RECT client{};
  GetClientRect(window_, &client);
  EXPECT_EQ(client.right, 905);
  EXPECT_EQ(client.bottom, 615);
  EXPECT_TRUE(remote::HasStyle(window_, WS_SYSMENU | WS_MINIMIZEBOX));
  EXPECT_FALSE(remote::HasStyle(window_, WS_MAXIMIZEBOX));
  EXPECT_FALSE(remote::HasStyle(window_, WS_THICKFRAME));

  struct Expected {
    ui::ComponentKind kind;
    const wchar_t* className;
  };
  const Expected classes[] = {
      {ui::ComponentKind::Panel, L"VelmarContainer"},   {ui::ComponentKind::ListView, L"SysListView32"},
      {ui::ComponentKind::PageControl, L"SysTabControl32"}, {ui::ComponentKind::TabSheet, L"VelmarContainer"},
      {ui::ComponentKind::GroupBox, L"VelmarContainer"}, {ui::ComponentKind::Memo, L"Edit"},
      {ui::ComponentKind::StringGrid, L"SysListView32"}, {ui::ComponentKind::Gauge, L"msctls_progress32"},
      {ui::ComponentKind::Button, L"Button"}};
  int placed = 0;
  for (const ui::Component* component : layout_.Components()) {
    if (component->Kind() == ui::ComponentKind::MenuItem) continue;
    SCOPED_TRACE(component->Name());
    HWND control = Control(*component);
    ASSERT_NE(control, nullptr);
    for (const Expected& e : classes) {
      if (e.kind == component->Kind()) {
        EXPECT_EQ(remote::ClassOf(control), e.className);
      }
    }
    HWND parent = component->Parent() != nullptr ? Control(*component->Parent()) : window_;
    EXPECT_EQ(GetParent(control), parent);
    if (component->Kind() != ui::ComponentKind::TabSheet) {
      const RECT place = remote::PlaceInParent(control);
      const ui::Bounds& b = component->Position();
      EXPECT_EQ(place.left, b.left);
      EXPECT_EQ(place.top, b.top);
      EXPECT_EQ(place.right - place.left, b.width);
      EXPECT_EQ(place.bottom - place.top, b.height);
    }
    ++placed;
  }
  EXPECT_EQ(placed, 34);

  // Hidden until a refresh, hidden for good, and shown by the first scan.
  EXPECT_FALSE(remote::HasStyle(Control(layout_.CGauge1), WS_VISIBLE));
  EXPECT_FALSE(remote::HasStyle(Control(layout_.SmartInfoMemo), WS_VISIBLE));
  EXPECT_TRUE(remote::HasStyle(Control(layout_.VendorSMARTInfo), WS_VISIBLE));
  EXPECT_TRUE(IsWindowVisible(Control(layout_.SSDSettingMemo)));
  EXPECT_FALSE(IsWindowVisible(Control(layout_.EraseCountMemo)));

  // The form's six tabs, then the window's own.
  HWND tabs = Control(layout_.PageControl1);
  const std::vector<std::wstring> tabCaptions{L"SSD Info",    L"Erase Count", L"Bad Block Info", L"SMART Info",
                                              L"Device Info", L"UART Log",    L"Wear Map"};
  ASSERT_EQ(remote::TabCount(tabs), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(remote::TabText(tabs, i), tabCaptions[static_cast<size_t>(i)]);
  EXPECT_EQ(remote::CurrentTab(tabs), 0);
  for (const ui::GroupBox* box : {&layout_.SSDSettingGroupBox, &layout_.SmartInfoGroupbox,
                                  &layout_.EraseCountListGroupBox, &layout_.DeviceInfoGroupBox}) {
    EXPECT_EQ(remote::Text(remote::ChildOfClass(Control(*box), L"Button")), W(box->Caption())) << box->Name();
  }
  EXPECT_EQ(remote::Text(Control(layout_.Button2)), L"ScanDisk");
  EXPECT_EQ(remote::Text(Control(layout_.Button3)), L"Save");
  EXPECT_EQ(MemoText(layout_.SSDSettingMemo).substr(0, 35), L"Channel number:\r\nTotal bank:\r\nCapac");
  EXPECT_EQ(MemoText(layout_.DeviceInfoMemo), L"Memo1");
  EXPECT_TRUE(remote::HasStyle(Control(layout_.FwInfoMemo), ES_READONLY | WS_VSCROLL));
  EXPECT_FALSE(remote::HasStyle(Control(layout_.DeviceInfoMemo), ES_READONLY));

  HWND grid = Control(layout_.SmartStringGrid);
  EXPECT_EQ(remote::ColumnCount(grid), 5);
  EXPECT_EQ(remote::ItemCount(grid), 18);
  EXPECT_EQ(remote::ColumnWidth(grid, 4), 337);
  const RECT gridRow = remote::ItemRect(grid, 1);
  EXPECT_EQ(gridRow.bottom - gridRow.top, 24);

  // The list: the columns, then what velmar-cli scan prints for this machine.
  std::ifstream fixture(fs::path(remote::SystemPath(VELMAR_FIXTURES "/scan_builtin.txt")));
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(fixture, line);) {
    std::vector<std::string> cells;
    std::stringstream cellsOfLine(line);
    for (std::string cell; std::getline(cellsOfLine, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  ASSERT_EQ(rows.size(), 3u) << "the scan fixture";
  HWND list = List();
  ASSERT_EQ(remote::ColumnCount(list), 6);
  const int widths[] = {40, 220, 150, 100, 100, 100};
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(N(remote::ColumnText(list, column)), rows[0][static_cast<size_t>(column)]);
    EXPECT_EQ(remote::ColumnWidth(list, column), widths[column]);
    for (int row = 0; row < 2; ++row)
      EXPECT_EQ(N(remote::ItemText(list, row, column)), rows[static_cast<size_t>(row) + 1][static_cast<size_t>(column)])
          << "row " << row << " column " << column;
  }
  EXPECT_EQ(remote::SelectedRow(list), -1);
  EXPECT_TRUE(remote::SavePicture(window_, PicturePath("window")));
}

// A row click refreshes every tab; the worker's memos get their texts and
// the gauge ends lime and hidden. Then a picture of each tab.
TEST_F(VelmarWindow, ARowClickFillsEveryTab) {
  WaitForTheList();
  const RECT row = remote::ItemRect(List(), 0);
  remote::Click(List(), {(row.left + row.right) / 2, (row.top + row.bottom) / 2});
  HWND gauge = Control(layout_.CGauge1);
  ASSERT_TRUE(remote::WaitUntil(
      [&] {
        return MemoText(layout_.UartLogMemo).find(L"NVMe ready") != std::wstring::npos &&
               !remote::HasStyle(gauge, WS_VISIBLE) && ButtonsEnabled();
      },
      30000))
      << "the UART log memo holds: " << N(MemoText(layout_.UartLogMemo).substr(0, 200));
  EXPECT_EQ(remote::SelectedRow(List()), 0);
  EXPECT_NE(MemoText(layout_.DeviceInfoMemo).find(L"Model Name : ZR VELMAR SSD 512GB"), std::wstring::npos);
  for (const ui::Memo* memo : {&layout_.SSDSettingMemo, &layout_.FlashInfoMemo, &layout_.FwInfoMemo,
                               &layout_.EraseCountMemo, &layout_.SmartInfoMemo}) {
    EXPECT_GT(MemoText(*memo).size(), 40u) << memo->Name();
  }
  EXPECT_EQ(MemoText(layout_.SSDSettingMemo).substr(0, 36), L"Channel number : 4\r\nTotal bank : 2\r\n");
  EXPECT_NE(MemoText(layout_.BadBlockSummaryMemo).find(L"SUM"), std::wstring::npos);
  EXPECT_NE(MemoText(layout_.DetailedBadBlockInfoMemo).find(L"Physical Bad Block"), std::wstring::npos);
  EXPECT_FALSE(remote::ItemText(Control(layout_.StandardSmartInfoStringGrid), 0, 1).empty());
  EXPECT_FALSE(remote::ItemText(Control(layout_.SmartStringGrid), 0, 1).empty());
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(gauge, PBM_GETBARCOLOR, 0, 0)), RGB(0, 255, 0));
  EXPECT_EQ(SendMessageW(gauge, PBM_GETPOS, 0, 0), 100);
  // --trace: the refresh's trace lines are in the file.
  const std::string trace = ReadFile(TracePath());
  EXPECT_NE(trace.find("UpdateInfo bInstance = "), std::string::npos);
  EXPECT_NE(trace.find("Create Thread start"), std::string::npos);

  // Each tab by a click on it: its sheet alone is shown.
  HWND tabs = Control(layout_.PageControl1);
  const ui::TabSheet* sheets[] = {&layout_.TabSheet1, &layout_.TabSheet2, &layout_.TabSheet3,
                                  &layout_.TabSheet4, &layout_.TabSheet5, &layout_.TabSheet6};
  for (int tab = 0; tab < 6; ++tab) {
    const RECT place = remote::TabRect(tabs, tab);
    remote::Click(tabs, {(place.left + place.right) / 2, (place.top + place.bottom) / 2});
    EXPECT_TRUE(remote::WaitUntil([&] { return IsWindowVisible(Control(*sheets[tab])) != FALSE; }, 5000))
        << "the sheet of tab " << tab + 1 << " did not show";
    for (int other = 0; other < 6; ++other) {
      if (other != tab) {
        EXPECT_FALSE(IsWindowVisible(Control(*sheets[other]))) << tab << " " << other;
      }
    }
    EXPECT_EQ(remote::CurrentTab(tabs), tab);
    EXPECT_TRUE(remote::SavePicture(window_, PicturePath("tab" + std::to_string(tab + 1))));
  }
}

// The "Wear Map" tab of each listed drive: the seventh tab's control holds
// the drive's erase count report as the model reads it, drawn and hovered
// as the model says; choosing a form's tab again hides it.
TEST_F(VelmarWindow, TheWearMapShowsTheSelectedDrivesReports) {
  WaitForTheList();
  HWND map = remote::Child(window_, ui::kWearMapControlId);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(remote::ClassOf(map), L"VelmarWearMap");
  EXPECT_EQ(GetParent(map), Control(layout_.PageControl1));
  EXPECT_FALSE(IsWindowVisible(map));
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    RefreshRow(row, 30000);
    ChooseWearMapTab();
    CheckWearMap(map, "wear_map_row" + std::to_string(row + 1));
  }
  HWND tabs = Control(layout_.PageControl1);
  const RECT first = remote::TabRect(tabs, 0);
  remote::Click(tabs, {(first.left + first.right) / 2, (first.top + first.bottom) / 2});
  EXPECT_TRUE(remote::WaitUntil(
      [&] { return IsWindowVisible(Control(layout_.TabSheet1)) != FALSE && IsWindowVisible(map) == FALSE; }, 5000))
      << "the first tab's sheet did not replace the wear map";
}

// The large drive of the benchmarks (4096 units, 32 CH/CE): several units
// share a pixel row of the map.
class VelmarLargeDrive : public VelmarWindow {
protected:
  std::wstring SimulateOption() const override {
    return L"--simulate=\"" + remote::SystemPath(VELMAR_BENCH_SCENARIOS "/large_drive.json") + L"\"";
  }
};

TEST_F(VelmarLargeDrive, TheWearMapFitsAllItsUnits) {
  WaitForTheList(1);
  RefreshRow(0, 120000);
  HWND map = ChooseWearMapTab();
  EXPECT_EQ(static_cast<uint64_t>(SendMessageW(map, ui::kWearMapGridMessage, 0, 0)), 4096u | (uint64_t{32} << 32));
  CheckWearMap(map, "wear_map_large");
}

// The shipped plug scenario: its ASM2362 drive is pulled 5 s after the
// window's first scan and plugged back at 12 s, however long the program took
// to start; the list follows without a ScanDisk and without a message box.
class VelmarPlugTimeline : public VelmarWindow {
protected:
  std::wstring SimulateOption() const override {
    return L"--simulate=\"" + remote::SystemPath(VELMAR_SIM_SCENARIOS "/hotplug.json") + L"\"";
  }
};

TEST_F(VelmarPlugTimeline, TheListFollowsAPulledDriveAndItsReturn) {
  WaitForTheList(2);
  WaitForTheList(1);
  WaitForTheList(2);
}

// A grid column dragged wider by its grid line keeps its width when the next
// drive's refresh fills the grid again. The mouse's messages are posted to
// the grid as the system would send them; a picture of the SMART tab after
// the drag.
TEST_F(VelmarWindow, AGridColumnDraggedWiderStaysSoForTheNextDrive) {
  // The pointer rests off the window: the system then sends the grid no moves
  // of its own (one without the button held would end the drag).
  RECT shown{};
  ASSERT_TRUE(GetWindowRect(window_, &shown));
  const POINT away{shown.right + 20, shown.bottom + 20};
  ASSERT_TRUE(away.x < GetSystemMetrics(SM_CXSCREEN) && away.y < GetSystemMetrics(SM_CYSCREEN));
  ASSERT_TRUE(SetCursorPos(away.x, away.y));
  POINT pointer{};
  EXPECT_TRUE(remote::WaitUntil([&] { return GetCursorPos(&pointer) && pointer.x == away.x && pointer.y == away.y; }, 3000))
      << "the pointer is at " << pointer.x << "," << pointer.y << ", not " << away.x << "," << away.y;

  WaitForTheList();
  ASSERT_NO_FATAL_FAILURE(RefreshRow(0, 30000));
  HWND tabs = Control(layout_.PageControl1);
  const RECT tab = remote::TabRect(tabs, 3);
  remote::Click(tabs, {(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
  ASSERT_TRUE(remote::WaitUntil([&] { return IsWindowVisible(Control(layout_.TabSheet4)) != FALSE; }, 5000));

  HWND grid = Control(layout_.StandardSmartInfoStringGrid);
  const int fitted = remote::ColumnWidth(grid, 1);
  ASSERT_GE(fitted, 241);
  // The grid line after column 1, from the list view's own geometry: a row's
  // bounds begin at column 0's left, then each column is as wide as the list
  // view says (LVM_GETCOLUMNWIDTH).
  const int line = remote::ItemRect(grid, 0).left + remote::ColumnWidth(grid, 0) + fitted;
  const int y = 40;
  // Who holds the mouse in the grid's thread.
  auto capture = [&]() -> HWND {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(grid, nullptr), &info) ? info.hwndCapture : nullptr;
  };
  ASSERT_EQ(capture(), nullptr);
  const int selected = remote::SelectedRow(grid);
  PostMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(line, y));
  ASSERT_TRUE(remote::WaitUntil([&] { return capture() == grid; }, 5000)) << "the press at " << line << " missed the line";
  EXPECT_EQ(remote::SelectedRow(grid), selected) << "the press chose a row";
  PostMessageW(grid, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(line + 30, y));
  PostMessageW(grid, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(line + 60, y));
  PostMessageW(grid, WM_LBUTTONUP, 0, MAKELPARAM(line + 60, y));
  EXPECT_TRUE(remote::WaitUntil([&] { return capture() == nullptr; }, 5000)) << "the grid kept the mouse";
  EXPECT_EQ(remote::ColumnWidth(grid, 1), fitted + 60) << "after a drag of 60 from " << fitted;
  EXPECT_TRUE(remote::SavePicture(window_, PicturePath("smart_dragged")));

  ASSERT_NO_FATAL_FAILURE(RefreshRow(1, 30000));
  EXPECT_FALSE(remote::ItemText(grid, 0, 1).empty());
  EXPECT_EQ(remote::ColumnWidth(grid, 1), fitted + 60);
}

// ScanDisk, from the button and from the File menu: "Device scan is
// finished", then the list is made again.
TEST_F(VelmarWindow, ScanDiskRescansAfterItsMessage) {
  WaitForTheList();
  remote::Press(Control(layout_.Button2));
  EXPECT_EQ(AnswerMessageBox(10000), "Device scan is finished");
  WaitForTheList();
  EXPECT_TRUE(remote::WaitUntil([&] { return ButtonsEnabled(); }, 10000));

  // The File menu opened by keyboard, in a picture, then its first entry.
  PostMessageW(window_, WM_SYSCOMMAND, SC_KEYMENU, 0);
  remote::Key(window_, VK_DOWN);
  HWND popup = nullptr;
  ASSERT_TRUE(remote::WaitUntil([&] { return (popup = program_->FindWindow(L"#32768", nullptr)) != nullptr; }, 5000))
      << "the File menu did not open";
  RECT menu{};
  GetWindowRect(popup, &menu);
  RECT picture{};
  GetClientRect(window_, &picture);
  MapWindowPoints(window_, HWND_DESKTOP, reinterpret_cast<POINT*>(&picture), 2);
  picture.top -= GetSystemMetrics(SM_CYMENU);
  picture.bottom = menu.bottom + 4;
  picture.right = std::max(picture.left + 200, menu.right + 4);
  EXPECT_TRUE(remote::SaveScreenPicture(picture, PicturePath("file_menu")));
  remote::Key(window_, VK_RETURN);
  EXPECT_EQ(AnswerMessageBox(10000), "Device scan is finished");
  WaitForTheList();
}

// The user's short date, the file names' way ('/' and ':' as '_'), today.
std::string UserDateToday() {
  wchar_t date[128] = {};
  GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128, nullptr);
  std::string stamp;
  for (wchar_t c : std::wstring(date)) stamp += c == L'/' || c == L':' ? '_' : c < 0x80 ? static_cast<char>(c) : '?';
  return stamp;
}

// Where ctest runs the test with a user locale given (VELMAR_USER_LOCALE,
// e.g. de-DE with LC_ALL=de_DE.UTF-8 for wine), that locale's date as the
// test writes it, today.
std::string ExpectedLocaleDateToday() {
  const char* locale = std::getenv("VELMAR_USER_LOCALE");
  if (locale == nullptr || std::string(locale) != "de-DE") return {};
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char date[16];
  std::snprintf(date, sizeof date, "%02u.%02u.%04u", now.wDay, now.wMonth, now.wYear);
  return date;
}

// Save with a folder typed into the picker: one folder per qualified drive,
// the same names and, but for the date and time in the file names, the same
// files as velmar-cli writes; the loader drive's message box on the way.
// Both name their files by the user's short date and time.
TEST_F(VelmarWindow, SaveWritesWhatTheCliWrites) {
  if (const char* locale = std::getenv("VELMAR_USER_LOCALE")) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    ASSERT_EQ(N(name), locale) << "wine did not take the user's locale from LC_ALL";
  }
  const std::string dayBefore = UserDateToday(), expectedBefore = ExpectedLocaleDateToday();
  const fs::path cliFolder = folder_ / "cli";
  const fs::path windowFolder = folder_ / "window";
  fs::create_directories(cliFolder);
  fs::create_directories(windowFolder);
  DWORD code = 1;
  ASSERT_TRUE(remote::Run(remote::SystemPath(VELMAR_CLI_EXE), L"--simulate save \"" + cliFolder.wstring() + L"\"",
                          60000, code))
      << "velmar-cli.exe save did not end within 60 s";
  EXPECT_EQ(code, 0u);
  const SavedFiles expected = ReadSaved(cliFolder);
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(expected.count("1_ZR22110A00013A42(0)"), 1u);
  EXPECT_EQ(expected.count("2_ZR22090B00007C15(0)"), 1u);
  EXPECT_EQ(expected.count("3_(0)"), 1u);

  WaitForTheList();
  remote::Press(Control(layout_.Button3));
  HWND picker = WaitForPicker();
  ASSERT_NE(picker, nullptr) << "no folder picker captioned Please Select Save Path";
  TypeIntoPicker(picker, windowFolder);
  remote::Press(GetDlgItem(picker, IDOK));

  std::vector<std::string> messages;
  SavedFiles saved;
  const bool same = remote::WaitUntil(
      [&] {
        if (MessageBox() != nullptr) messages.push_back(AnswerMessageBox(1000));
        saved = ReadSaved(windowFolder);
        return ButtonsEnabled() && saved == expected;
      },
      60000);
  EXPECT_EQ(messages, std::vector<std::string>{"FAIL!!! The SSD doesn't run on system mode now."});
  ASSERT_TRUE(same) << "60 s after Save the window's folders differ from velmar-cli's";
  // The files carry the date and time of the pass in front of their kind:
  // the user's short date (the day the test began or, past midnight, the
  // next), then the time.
  const std::string dayAfter = UserDateToday(), expectedAfter = ExpectedLocaleDateToday();
  int named = 0;
  for (const fs::path& folder : {cliFolder, windowFolder}) {
    for (const auto& drive : fs::directory_iterator(folder)) {
      for (const auto& file : fs::directory_iterator(drive.path())) {
        const std::string name = file.path().filename().string();
        EXPECT_TRUE(name.size() > 16 && (name.ends_with("_SystemInfo.txt") || name.ends_with("_UARTLogInfo.txt")) &&
                    std::count(name.begin(), name.end(), '_') >= 2)
            << name;
        EXPECT_TRUE(name.starts_with(dayBefore + "_") || name.starts_with(dayAfter + "_"))
            << name << " does not begin with the user's short date " << dayBefore;
        if (!expectedBefore.empty()) {
          // de-DE: "18.12.2026_03_01_38_SystemInfo.txt".
          const std::string stamp = name.substr(0, name.rfind('_'));
          EXPECT_TRUE(stamp.starts_with(expectedBefore + "_") || stamp.starts_with(expectedAfter + "_")) << name;
          EXPECT_EQ(stamp.size(), 19u) << name;
          for (size_t at : {13u, 16u}) EXPECT_EQ(stamp.size() > at ? stamp[at] : ' ', '_') << name;
        }
        ++named;
      }
    }
  }
  EXPECT_EQ(named, 12);
}

// Save through the picker into a folder the code page cannot spell: every
// file, byte for byte what velmar-cli writes into an ASCII folder (but for
// the date and time in the names). A program each: a second pass reads
// drives whose logs have moved on.
class VelmarWindowUnicodeSave : public VelmarWindow, public testing::WithParamInterface<fs::path> {};

TEST_P(VelmarWindowUnicodeSave, SaveIntoAFolderTheCodePageCannotSpell) {
  const fs::path cliFolder = folder_ / "cli";
  fs::create_directories(cliFolder);
  DWORD code = 1;
  ASSERT_TRUE(remote::Run(remote::SystemPath(VELMAR_CLI_EXE), L"--simulate save \"" + cliFolder.wstring() + L"\"",
                          60000, code));
  ASSERT_EQ(code, 0u);
  const SavedFiles expected = ReadSaved(cliFolder);
  ASSERT_EQ(expected.size(), 3u);
  WaitForTheList();
  const FreshFolder fresh(GetParam());
  remote::Press(Control(layout_.Button3));
  HWND picker = WaitForPicker();
  ASSERT_NE(picker, nullptr) << "no folder picker captioned Please Select Save Path";
  TypeIntoPicker(picker, GetParam());
  remote::Press(GetDlgItem(picker, IDOK));
  std::vector<std::string> messages;
  SavedFiles saved;
  const bool same = remote::WaitUntil(
      [&] {
        if (MessageBox() != nullptr) messages.push_back(AnswerMessageBox(1000));
        saved = ReadSaved(GetParam());
        return ButtonsEnabled() && saved == expected;
      },
      60000);
  EXPECT_EQ(messages, std::vector<std::string>{"FAIL!!! The SSD doesn't run on system mode now."});
  ASSERT_TRUE(same) << "60 s after Save the window's folders differ from velmar-cli's";
}

INSTANTIATE_TEST_SUITE_P(Folders, VelmarWindowUnicodeSave, testing::ValuesIn(kUnicodeFolders),
                         [](const testing::TestParamInfo<fs::path>& info) { return "Folder" + std::to_string(info.index); });

// File > "Save Pictures" checked, Save also draws each read drive's two
// pictures into its folder, as large as the layout makes them for its saved
// report; the loader drive's folder gets none.
TEST_F(VelmarWindow, SaveWithSavePicturesDrawsEachDrivesPictures) {
  WaitForTheList();
  const fs::path saved = folder_ / "window";
  fs::create_directories(saved);
  // "Save Pictures" chosen, as the menu sends it, before Save is pressed (a
  // window's posted messages come in the order posted). Its check mark is
  // the binding test's: menus are not shared between processes everywhere.
  PostMessageW(window_, WM_COMMAND, ui::kSavePicturesCommand, 0);
  remote::Press(Control(layout_.Button3));
  HWND picker = WaitForPicker();
  ASSERT_NE(picker, nullptr);
  TypeIntoPicker(picker, saved);
  remote::Press(GetDlgItem(picker, IDOK));

  // The size a PNG's header gives: width and height, big-endian, at 16.
  auto pngSize = [](const fs::path& path) {
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::make_pair(0, 0);
    auto at = [&](size_t i) {
      return static_cast<int>(static_cast<uint8_t>(bytes[i]) << 24 | static_cast<uint8_t>(bytes[i + 1]) << 16 |
                              static_cast<uint8_t>(bytes[i + 2]) << 8 | static_cast<uint8_t>(bytes[i + 3]));
    };
    return std::make_pair(at(16), at(20));
  };
  std::vector<std::string> messages;
  int drawn = 0;
  remote::WaitUntil(
      [&] {
        if (MessageBox() != nullptr) messages.push_back(AnswerMessageBox(1000));
        drawn = 0;
        for (const auto& drive : fs::directory_iterator(saved))
          drawn += fs::exists(drive.path() / pictures::kWearMapFile) && fs::exists(drive.path() / pictures::kBadBlockMapFile);
        return ButtonsEnabled() && drawn == 2;
      },
      60000);
  EXPECT_EQ(messages, std::vector<std::string>{"FAIL!!! The SSD doesn't run on system mode now."});
  ASSERT_EQ(drawn, 2) << "60 s after Save";
  // Every file is written under its part name and renamed when whole: once
  // none is left, what the folders hold under their names is complete.
  ASSERT_TRUE(remote::WaitUntil(
      [&] {
        for (const auto& file : fs::recursive_directory_iterator(saved))
          if (file.path().extension() == ".part") return false;
        return true;
      },
      10000))
      << "a file of the pass still has its part name";
  for (const auto& drive : fs::directory_iterator(saved)) {
    SCOPED_TRACE(drive.path().filename().string());
    std::string systemInfo;
    for (const auto& file : fs::directory_iterator(drive.path()))
      if (file.path().string().ends_with("_SystemInfo.txt")) systemInfo = ReadFile(file.path());
    const testsupport::SavedReports reports = testsupport::ReadSavedReports(systemInfo);
    if (reports.eraseCount.empty()) {
      EXPECT_FALSE(fs::exists(drive.path() / pictures::kWearMapFile));
      continue;
    }
    const wearmap::WearMap map =
        wearmap::WearMap::Build(reports.eraseCount, reports.badBlockSummary, reports.badBlockDetail);
    const pictures::MapGeometry g = pictures::WearMapGeometry(map);
    EXPECT_EQ(pngSize(drive.path() / pictures::kWearMapFile), std::make_pair(g.width, g.height));
    EXPECT_EQ(pngSize(drive.path() / pictures::kBadBlockMapFile).second, g.height);
  }
}

// The picker cancelled, with a folder already typed into it, writes nothing.
TEST_F(VelmarWindow, ACancelledPickerWritesNothing) {
  WaitForTheList();
  const fs::path typed = folder_ / "typed";
  fs::create_directories(typed);
  ChooseFileMenuEntry(1);  // "Save Log"
  HWND picker = WaitForPicker();
  ASSERT_NE(picker, nullptr) << "the File menu's second entry opened no folder picker";
  TypeIntoPicker(picker, typed);
  remote::Press(GetDlgItem(picker, IDCANCEL));
  ASSERT_TRUE(remote::WaitUntil([&] { return !IsWindow(picker) || !IsWindowVisible(picker); }, 5000));
  // A message sent to the window returns once its thread takes messages again:
  // back in its own loop, or in the loop of a box it has just opened. A save
  // pass started by mistake would hold the buttons disabled until it ended,
  // and a box shown after it would be open by the second answer.
  ASSERT_TRUE(Answers());
  EXPECT_TRUE(remote::WaitUntil([&] { return ButtonsEnabled(); }, 5000));
  ASSERT_TRUE(Answers());
  EXPECT_EQ(MessageBox(), nullptr);
  EXPECT_TRUE(fs::is_empty(typed));
  EXPECT_FALSE(remote::HasStyle(Control(layout_.CGauge1), WS_VISIBLE));
}

// A window program has no console: a wrong option is told in a message box,
// and the program ends with status 2 once it is dismissed.
TEST(VelmarProgram, AWrongOptionIsToldInAMessageBox) {
  remote::Program program(remote::SystemPath(VELMAR_EXE), L"--simulate --bogus", std::wstring());
  ASSERT_TRUE(program.Started());
  HWND box = program.WaitForWindow(kDialogClass, L"velmar", 20000);
  ASSERT_NE(box, nullptr) << "no message box captioned velmar";
  EXPECT_NE(N(remote::Text(GetDlgItem(box, kMessageTextId))).find("--bogus"), std::string::npos);
  remote::Press(GetDlgItem(box, IDOK));
  DWORD code = 0;
  ASSERT_TRUE(program.WaitForExit(10000, code));
  EXPECT_EQ(code, 2u);
}

}  // namespace

namespace {

// velmar-cli save into folders the code page cannot spell, its trace file
// there too: every file written, byte for byte what a save into an ASCII
// folder writes (but for the date and time in the names); each drive folder
// printed and traced as the user typed the folder.
TEST(VelmarCliNames, SaveIntoFoldersTheCodePageCannotSpell) {
  const FreshFolder ascii(TestTemp(L"cli_ascii"));
  DWORD code = 99;
  RunCli(L"--simulate save \"" + ascii.path().wstring() + L"\"", ascii.path() / "out.txt", code);
  ASSERT_EQ(code, 0u);
  fs::remove(ascii.path() / "out.txt");
  const SavedFiles expected = ReadSaved(ascii.path());
  ASSERT_EQ(expected.size(), 3u);
  for (const fs::path& folder : kUnicodeFolders) {
    SCOPED_TRACE(Utf8(folder.wstring()));
    const FreshFolder fresh(folder);
    const fs::path saved = folder / "saved";
    fs::create_directories(saved);
    const fs::path trace = folder / L"trace-ü-検.txt";
    const std::string out =
        RunCli(L"--simulate --trace \"" + trace.wstring() + L"\" save \"" + saved.wstring() + L"\"", folder / "out.txt", code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReadSaved(saved), expected);
    std::string printed;
    for (const auto& [drive, files] : expected) printed += Utf8(saved.wstring()) + "\\" + drive + "\n";
    EXPECT_EQ(out, printed);
    EXPECT_NE(ReadFile(trace).find("UARTlogfilepath = " + Utf8(saved.wstring()) + "\\1_ZR22110A00013A42(0)\\"),
              std::string::npos)
        << "the trace file does not name the drive folder as typed";
  }
}

// The temporary folder (TEMP, TMP) inside such a folder, and the trace file
// there named by VELMAR_TRACE: report prints what it prints with an ASCII
// one and writes nothing into the temporary folder.
TEST(VelmarCliNames, ReportWithTheTemporaryFolderInSuchAFolder) {
  const FreshFolder ascii(TestTemp(L"cli_report_ascii"));
  DWORD code = 99;
  const std::string expected = RunCli(L"--simulate report", ascii.path() / "out.txt", code);
  ASSERT_EQ(code, 0u);
  ASSERT_NE(expected.find("UART"), std::string::npos);
  for (const fs::path& folder : kUnicodeFolders) {
    SCOPED_TRACE(Utf8(folder.wstring()));
    const FreshFolder fresh(folder);
    const fs::path temp = folder / L"Temp-ü-検";
    fs::create_directories(temp);
    // The trace file named by the environment too.
    const fs::path trace = folder / L"trace-ü-検.txt";
    // The child inherits the variables; this process's are put back.
    struct Variable {
      const wchar_t* name;
      std::wstring value, before;
    } variables[] = {{L"TEMP", temp.wstring(), {}}, {L"TMP", temp.wstring(), {}}, {L"VELMAR_TRACE", trace.wstring(), {}}};
    for (Variable& v : variables) {
      wchar_t value[MAX_PATH] = {};
      GetEnvironmentVariableW(v.name, value, MAX_PATH);
      v.before = value;
      SetEnvironmentVariableW(v.name, v.value.c_str());
    }
    const std::string out = RunCli(L"--simulate report", folder / "out.txt", code);
    for (const Variable& v : variables) SetEnvironmentVariableW(v.name, v.before.empty() ? nullptr : v.before.c_str());
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(out, expected);
    // report prints from what it read and writes no file, not even in the
    // temporary folder; the trace named by the environment is written.
    const std::string traced = ReadFile(trace);
    EXPECT_FALSE(traced.empty()) << "no trace in " << Utf8(trace.wstring());
    EXPECT_EQ(traced.find("UARTlogfilepath"), std::string::npos) << "report wrote a UART log file";
    EXPECT_TRUE(fs::is_empty(temp)) << "report left something in the temporary folder";
  }
}

}  // namespace
