// The PNG pictures read back: their size and cells against the report they
// were drawn from.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "pictures/wear_pictures.h"
#include "tests/support/test_files.h"
#include "tests/support/saved_sections.h"
#include "reports/wear_map.h"

namespace fs = std::filesystem;

namespace {

// Draws the wear map and the bad block map into PNG files, decodes them with libpng and compares
// sizes and cell colours with the report text, the layout or the records they came from. ReadPng
// turns a file into an Image; CountReportCells and CountPictureCells fill the same struct from
// text and from pixels, so both sides compare field by field. The tests that draw successfully
// work in a per-process temporary folder, emptied at the start and removed at the end. The last
// one runs the command-line program and checks the folders it leaves.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Pixels lie row by row, three bytes each, without padding: at width 100, pixel (2, 1) starts at
  // byte (1 * 100 + 2) * 3 = 306. There is no range check, so x and y must lie inside a picture
  // that was decoded.
  wearmap::Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A file that cannot be opened or decoded comes back as a 0 by 0 image, so a size comparison is
// what reports it.
Image ReadPng(const fs::path& path) {
  Image image;
  png_image png{};
  // libpng's simplified reader refuses a structure whose version is not set, and needs the rest
  // zeroed before it begins.
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  // The format goes between begin and finish: PNG_IMAGE_SIZE computes the buffer from it, and the
  // finishing call converts whatever the file holds to these three bytes a pixel.
  png.format = PNG_FORMAT_RGB;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows, which At() counts on.
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return {};
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

// The cells of each kind as the report's text writes them: "[n]" later bad,
// "X" no count.
struct ReportCells {
  // CountPictureCells fills the same three numbers from pixels, where a colour takes the place of
  // the bracket or the X.
  size_t laterBad = 0, noCount = 0, all = 0;
};
// A cell starts after each tab and its first character decides its kind. The row "0000, 10, 10,
// [10], 10" gives four cells, one of them later bad; the unit number is skipped because the search
// starts at the first tab.
ReportCells CountReportCells(const std::string& text) {
  ReportCells cells;
  // Without a line feed, find gives npos and adding 1 wraps to 0, which the loop's lineStart > 0
  // takes as the end.
  size_t lineStart = text.find('\n') + 1;  // past the header row
  while (lineStart > 0 && lineStart < text.size()) {
    const size_t lineEnd = text.find('\n', lineStart);
    const std::string line = text.substr(lineStart, lineEnd - lineStart);
    for (size_t tab = line.find('\t'); tab != std::string::npos && tab + 1 < line.size(); tab = line.find('\t', tab + 1)) {
      const char c = line[tab + 1];
      // Rows end in a tab before the CR; without this the CR would count as one more cell.
      if (c == '\r') break;
      ++cells.all;
      cells.laterBad += c == '[';
      cells.noCount += c == 'X';
    }
    // A last line without a line feed wraps to 0 here as well and ends the loop.
    lineStart = lineEnd + 1;
  }
  return cells;
}

// Counts the cells of the picture by the colour at each cell's middle.
ReportCells CountPictureCells(const Image& image, const pictures::MapGeometry& g, int columns) {
  ReportCells cells;
  for (int y = 0; y < g.pixelRows; ++y)
    for (int m = 0; m < columns; ++m) {
      // The middle keeps clear of the cell's edges: a cell 5 pixels wide is sampled at its pixel
      // 2. The geometry must come from the same map as the image.
      const wearmap::Rgb c = image.At(g.mapLeft + m * g.cellWidth + g.cellWidth / 2, g.mapTop + y * g.cellHeight + g.cellHeight / 2);
      ++cells.all;
      cells.laterBad += c == wearmap::kLaterBadColour;
      cells.noCount += c == wearmap::kNoCountColour;
    }
  return cells;
}

// The process ID keeps runs at the same time apart, and removing first clears what an aborted run
// with the same ID left behind.
fs::path FreshFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("velmar_pictures_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Five units by four columns, 20 cells: three in brackets (unit 0 column 2, unit 1 column 1, unit
// 3 column 3), four without a count in unit 2, and counts from 10 to 30.
const char* const kReport =
    "CH/CE\t[0]/[0]\t[1]/[0]\t[0]/[1]\t[1]/[1]\t\r\n"
    "0000\t10\t10\t[10]\t10\t\r\n"
    "0001\t30\t[30]\t30\t30\t\r\n"
    "0002\tX\tX\tX\tX\t\r\n"
    "0003\t20\t20\t20\t[20]\t\r\n"
    "0004\t25\t25\t25\t25\t\r\n";

TEST(WearPictures, PngHoldsTheMapAsTheReportSaysIt) {
  const fs::path folder = FreshFolder("map");
  // The physical bad block is given to the map too, yet the later bad cells must stay the three
  // bracketed ones.
  const wearmap::WearMap map = wearmap::WearMap::Build(kReport, "", "Physical Bad Block\r\nCH=1  CE=1  Block=0x0002\r\n");
  EXPECT_TRUE(pictures::WriteWearPictures(map, folder.string()).empty());
  const Image image = ReadPng(folder / pictures::kWearMapFile);
  const pictures::MapGeometry g = pictures::WearMapGeometry(map);
  ASSERT_GT(g.width, 0);
  EXPECT_EQ(image.width, g.width);
  EXPECT_EQ(image.height, g.height);
  EXPECT_EQ(g.pixelRows, 5);
  const ReportCells report = CountReportCells(kReport);
  const ReportCells picture = CountPictureCells(image, g, map.Columns());
  // Pins the text's own count, so that two counters both finding nothing cannot agree and pass.
  EXPECT_EQ(report.laterBad, 3u);
  EXPECT_EQ(picture.laterBad, report.laterBad);
  EXPECT_EQ(picture.noCount, report.noCount);
  EXPECT_EQ(picture.all, report.all);
  // The lowest and highest counts at the ends of the scale.
  EXPECT_EQ(image.At(g.mapLeft, g.mapTop), wearmap::ScaleColour(0));
  // One cell down is unit 1 with 30, the highest count; the cell above it holds 10, the lowest.
  EXPECT_EQ(image.At(g.mapLeft, g.mapTop + g.cellHeight), wearmap::ScaleColour(1));
  const Image marks = ReadPng(folder / pictures::kBadBlockMapFile);
  EXPECT_EQ(marks.height, g.height);
  // A picture that failed to decode would have width 0.
  EXPECT_GT(marks.width, 0);
  fs::remove_all(folder);
}

// Each picture reports its own failure: the first one failing does not keep the second from being
// tried.
TEST(WearPictures, AnUnwritableFolderIsSaid) {
  const wearmap::WearMap map = wearmap::WearMap::Build(kReport, "", "");
  const auto problems = pictures::WriteWearPictures(map, "/no/such/folder");
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("/no/such/folder/Wear Map.png"), std::string::npos);
}

// A drive's records as a refresh leaves them: two channels by two CEs of
// five units, and one early bad unit.
records::DriveReport DriveRecords() {
  records::DriveReport report;
  records::EraseCounts& counts = report.eraseCounts;
  // Both sections get this call. A default DriveReport, which has had none, draws no pictures at
  // the end of the next test.
  counts.Read();
  counts.channels = 2;
  counts.columns = 4;
  counts.units = counts.repliedUnits = 5;
  // One count for each unit, shared by its four columns, while the marks are per cell: 5 * 4 = 20,
  // indexed unit * 4 + column.
  counts.counts = {10, 30, 20, 25, 15};
  counts.marks.assign(20, 0);
  report.badBlocks.Read();
  report.badBlocks.findings.hits = {{0, 0, 1, 1}};
  return report;
}

// The pictures follow the records alone: one record changed, drawn again,
// changes its picture where it shows, and the other picture not at all.
TEST(WearPictures, AChangedRecordChangesItsPicture) {
  const fs::path folder = FreshFolder("records");
  const fs::path before = folder / "before";
  fs::create_directories(before);
  ASSERT_TRUE(pictures::WriteDrivePictures(DriveRecords(), before.string()).empty());
  const Image wearBefore = ReadPng(before / pictures::kWearMapFile);
  // Worked out again from the changed records, so a cell is looked up where that picture's own
  // layout puts it.
  const auto geometry = [](const records::DriveReport& r) {
    return pictures::WearMapGeometry(wearmap::WearMap::FromRecords(r.eraseCounts, r.badBlocks));
  };
  const auto cell = [](const Image& image, const pictures::MapGeometry& g, int unit, int column) {
    return image.At(g.mapLeft + column * g.cellWidth + g.cellWidth / 2, g.mapTop + unit * g.cellHeight + g.cellHeight / 2);
  };
  const pictures::MapGeometry gBefore = geometry(DriveRecords());
  // With one pixel row for each of the five units, a unit number can serve directly as the row in
  // cell().
  ASSERT_EQ(gBefore.pixelRows, 5);
  // Each case changes one record. Mark 1 * 4 + 2 = 6 is unit 1, column 2; a count of 40 in unit 4
  // passes the old maximum of 30 and so takes the top of the scale.
  struct Case {
    const char* name;
    void (*change)(records::DriveReport&);
    const char* changed;  // the picture that changes
    int unit, column;     // a cell of the wear map that changes (-1: none)
    wearmap::Rgb colour;  // its colour after the change
  } cases[] = {
      {"a unit marked later bad", [](records::DriveReport& r) { r.eraseCounts.marks[1 * 4 + 2] = 1; },
       pictures::kWearMapFile, 1, 2, wearmap::kLaterBadColour},
      {"a count that is the new maximum", [](records::DriveReport& r) { r.eraseCounts.counts[4] = 40; },
       pictures::kWearMapFile, 4, 0, wearmap::ScaleColour(1)},
      {"a physical bad block",
       [](records::DriveReport& r) { r.badBlocks.findings.physical.push_back({1, 1, true, {{3, 0}}}); },
       pictures::kBadBlockMapFile, -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::DriveReport report = DriveRecords();
    c.change(report);
    // The case's name is also its folder, so names must differ and be valid in a path.
    const fs::path after = folder / c.name;
    fs::create_directories(after);
    ASSERT_TRUE(pictures::WriteDrivePictures(report, after.string()).empty());
    // Whole files are compared byte for byte, so drawing the same records twice has to give
    // identical files. The string_view compares the names by content, not by pointer.
    for (const char* name : {pictures::kWearMapFile, pictures::kBadBlockMapFile})
      EXPECT_EQ(testsupport::ReadFile(before / name) == testsupport::ReadFile(after / name),
                std::string_view(name) != c.changed)
          << name;
    if (c.unit < 0) continue;
    const Image wearAfter = ReadPng(after / pictures::kWearMapFile);
    // The cell must not have had the colour before, or finding it afterwards would prove nothing.
    EXPECT_NE(cell(wearBefore, gBefore, c.unit, c.column), c.colour);
    EXPECT_EQ(cell(wearAfter, geometry(report), c.unit, c.column), c.colour);
  }
  // Records of a drive that was not read: no pictures, and nothing to say.
  const fs::path notRead = folder / "not read";
  fs::create_directories(notRead);
  EXPECT_TRUE(pictures::WriteDrivePictures(records::DriveReport{}, notRead.string()).empty());
  EXPECT_TRUE(fs::is_empty(notRead));
  fs::remove_all(folder);
}

TEST(WearPictures, SavedSectionsAreReadBackAsTheReportsWroteThem) {
  const std::string dashes(90, '-');
  // As the text stream writes them: every LF as CR LF.
  auto saved = [&](const std::string& title, const std::string& body) {
    // Each title brings its own line feed, which puts the closing dashes on the next line.
    std::string section = "\r\n" + dashes + "\n" + title + dashes + "\n" + body, file;
    // A CR LF already in the body thus becomes CR CR LF, and a bare LF becomes CR LF. The reader
    // has to undo exactly one CR for each line feed.
    for (char c : section) file += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return file;
  };
  // This text has CR LF and the summary bare LF, so both kinds of line end have to survive the way
  // back.
  const std::string erase = "CH/CE\t[0]/[0]\t\r\n0000\t7\t\r\n";
  const std::string summary = "CH/CE   Early\n(One BlockU equal to two NAND flash blocks)\n";
  const std::string detail = "ErrType 1 (Early Bad)\r\nCH=0  CE=0  BlockU=0x0000  ErrType=1\r\n";
  // Other sections stand before and between the wanted ones, so reading has to stop at the next
  // title. The blank line between summary and detail belongs to neither.
  const std::string file = saved("Device Info\n", "x\r\n") + saved("EraseCount\n", erase) +
                           saved("FW Param Info\n", "y\r\n") + saved("Bad Block Info\n", summary + "\r\n" + detail);
  const testsupport::SavedReports reports = testsupport::ReadSavedReports(file);
  EXPECT_EQ(reports.eraseCount, erase);
  EXPECT_EQ(reports.badBlockSummary, summary);
  EXPECT_EQ(reports.badBlockDetail, detail);
  const testsupport::SavedReports none = testsupport::ReadSavedReports(saved("Device Info\n", "x\r\n"));
  EXPECT_TRUE(none.eraseCount.empty() && none.badBlockSummary.empty() && none.badBlockDetail.empty());
}

// velmar-cli's save pass with --pictures, on the built-in machine: each drive
// folder gets both pictures, and the wear map's cells are the saved report's.
TEST(WearPictures, SavePassDrawsEachDriveFromItsReport) {
  const fs::path folder = FreshFolder("save");
  // The output goes to a plain file in the same folder, which the loop below passes over because
  // it visits directories only.
  const std::string command = std::string("'") + VELMAR_CLI + "' --simulate save '" + folder.string() + "' --pictures > '" +
                              (folder / "out.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << testsupport::ReadFile(folder / "out.txt");
  int drives = 0, drawn = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_directory()) continue;
    ++drives;
    fs::path systemInfo;
    for (const auto& file : fs::directory_iterator(entry.path()))
      if (file.path().string().ends_with("_SystemInfo.txt")) systemInfo = file.path();
    const testsupport::SavedReports reports = testsupport::ReadSavedReports(testsupport::ReadFile(systemInfo));
    const wearmap::WearMap map =
        wearmap::WearMap::Build(reports.eraseCount, reports.badBlockSummary, reports.badBlockDetail);
    if (reports.eraseCount.empty()) {
      // The loader drive: its files stay empty, and it gets no pictures.
      EXPECT_FALSE(fs::exists(entry.path() / pictures::kWearMapFile)) << entry.path();
      continue;
    }
    ++drawn;
    // The counts below can match only if the picture gives each of the 512 units a row of its own.
    ASSERT_EQ(map.Rows(), 512) << entry.path();
    const Image image = ReadPng(entry.path() / pictures::kWearMapFile);
    const pictures::MapGeometry g = pictures::WearMapGeometry(map);
    EXPECT_EQ(image.width, g.width);
    EXPECT_EQ(image.height, g.height);
    const ReportCells report = CountReportCells(reports.eraseCount);
    const ReportCells picture = CountPictureCells(image, g, map.Columns());
    EXPECT_EQ(picture.all, report.all);
    EXPECT_EQ(picture.laterBad, report.laterBad);
    EXPECT_EQ(picture.noCount, report.noCount);
    EXPECT_TRUE(fs::exists(entry.path() / pictures::kBadBlockMapFile));
  }
  // Three folders, one of them the loader drive's without counts, leave two drawn. Without these
  // totals a save that wrote no folder would pass.
  EXPECT_EQ(drives, 3);
  EXPECT_EQ(drawn, 2);
  fs::remove_all(folder);
}

}  // namespace
