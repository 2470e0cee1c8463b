// The Windows build's pictures read back with the Windows Imaging Component:
// their sizes as the shared layout gives them, every heat map cell in the
// model's colour, the bad block marks on their lanes' tracks.
#include <windows.h>
#include <wincodec.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pictures/picture_layout.h"
#include "pictures/wear_pictures.h"
#include "reports/wear_map.h"

namespace fs = std::filesystem;

namespace {

// Draws the wear map and the bad block map as PNG files, decodes them through the Windows Imaging
// Component and checks single pixels against the layout functions and the colours of the map's
// raster. ReadPng starts and ends its own use of COM on each call, so the tests need no set-up for
// it. A failed decode comes back as a 0 by 0 image, which the size checks catch before pixels are
// read. Files go to a per-process temporary folder that each test removes at its end.
struct Image {
  int width = 0, height = 0;
  std::vector<BYTE> bgr;
  // The bytes are stored blue first, so red is read from i + 2. At width 420, pixel (2, 1) starts
  // at byte (420 + 2) * 3 = 1266 and its red is byte 1268.
  wearmap::Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {bgr[i + 2], bgr[i + 1], bgr[i]};
  }
};

// Decoded into 24-bit BGR whatever the file holds; empty when it does not decode.
Image ReadPng(const fs::path& path) {
  Image image;
  // COM has to be started on this thread before CoCreateInstance can make the factory.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  GUID container{};
  UINT width = 0, height = 0;
  // From here each step runs only if the one before succeeded, so result keeps the first failure
  // and no null pointer is used. The pointers start null, which lets the release loop work
  // wherever the chain stopped.
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
  if (SUCCEEDED(result))
    result = factory->CreateDecoderFromFilename(path.wstring().c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, &decoder);
  if (SUCCEEDED(result)) result = decoder->GetContainerFormat(&container);
  // The decoder is picked from the file's content, so another image format under a .png name would
  // decode too; this makes it a failure.
  if (SUCCEEDED(result) && !IsEqualGUID(container, GUID_ContainerFormatPng)) result = E_FAIL;
  if (SUCCEEDED(result)) result = decoder->GetFrame(0, &frame);
  if (SUCCEEDED(result)) result = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(result))
    result = converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(result)) result = converter->GetSize(&width, &height);
  if (SUCCEEDED(result)) {
    image.bgr.resize(static_cast<size_t>(width) * height * 3);
    // A null rectangle copies the whole picture. The stride of width * 3 leaves rows unpadded, as
    // At() expects.
    result = converter->CopyPixels(nullptr, width * 3, static_cast<UINT>(image.bgr.size()), image.bgr.data());
  }
  if (SUCCEEDED(result)) {
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
  } else {
    // A failed copy may have left a sized buffer; clearing it keeps pixels and the zero size in
    // step.
    image.bgr.clear();
  }
  // Released in the reverse order of their making, and before CoUninitialize, after which COM
  // objects must not be touched.
  for (IUnknown* object : std::initializer_list<IUnknown*>{converter, frame, decoder, factory})
    if (object != nullptr) object->Release();
  CoUninitialize();
  return image;
}

// The process ID separates runs at the same time; removing first gives an empty folder even after
// an aborted run.
fs::path FreshFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("velmar_pictures_" + name + "_" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The header's order sets the lanes: CH 0 / CE 0 is 0, CH 1 / CE 0 is 1, CH 0 / CE 1 is 2 and CH 1
// / CE 1 is 3.
const char* const kReport =
    "CH/CE\t[0]/[0]\t[1]/[0]\t[0]/[1]\t[1]/[1]\t\r\n"
    "0000\t10\t10\t[10]\t10\t\r\n"
    "0001\t30\t[30]\t30\t30\t\r\n"
    "0002\tX\tX\tX\tX\t\r\n"
    "0003\t20\t20\t20\t[20]\t\r\n"
    "0004\t25\t25\t25\t25\t\r\n";
// Two blocks to a unit is what splits a block number: 5 / 2 gives unit 2, and the remainder 1 is
// the plane.
const char* const kSummary = "(One BlockU equal to two NAND flash blocks)\n";
// Unit 1 early bad on CH 0 / CE 0 (lane 0); block 5 = unit 2, plane 1, on
// CH 1 / CE 1 (lane 3).
const char* const kDetail =
    "CH=0  CE=0  BlockU=0x0001  ErrType=1\r\n"
    "Physical Bad Block\r\n"
    "CH=1  CE=1  Block=0x0005\r\n";

TEST(WearPicturesWic, PngsHoldTheMapsAsTheModelDrawsThem) {
  const fs::path folder = FreshFolder("wic");
  const wearmap::WearMap map = wearmap::WearMap::Build(kReport, kSummary, kDetail);
  EXPECT_TRUE(pictures::Available());
  EXPECT_TRUE(pictures::WriteWearPictures(map, folder.string()).empty());

  const Image image = ReadPng(folder / pictures::kWearMapFile);
  const pictures::MapGeometry g = pictures::WearMapGeometry(map);
  ASSERT_EQ(g.pixelRows, 5);
  // Asserted, not just expected: At() has no range check, so the pixel loop needs the full size.
  ASSERT_EQ(image.width, g.width);
  ASSERT_EQ(image.height, g.height);
  // Every cell, corner to corner, in its colour: three later bad, four without a count.
  const std::vector<wearmap::Rgb> raster = map.Raster(g.pixelRows);
  int laterBad = 0, noCount = 0;
  for (int y = 0; y < g.pixelRows; ++y) {
    for (int m = 0; m < map.Columns(); ++m) {
      const int left = g.mapLeft + m * g.cellWidth, top = g.mapTop + y * g.cellHeight;
      // The raster holds the rows one after another: row 1, column 2 of four is entry 1 * 4 + 2 =
      // 6.
      const wearmap::Rgb expected = raster[static_cast<size_t>(y) * map.Columns() + m];
      EXPECT_EQ(image.At(left, top), expected) << y << "," << m;
      // With the first and the last pixel both right, the cell fills its whole width and height.
      EXPECT_EQ(image.At(left + g.cellWidth - 1, top + g.cellHeight - 1), expected) << y << "," << m;
      laterBad += expected == wearmap::kLaterBadColour;
      noCount += expected == wearmap::kNoCountColour;
    }
  }
  // These totals come from the raster, and tie it to the brackets and X cells of the report text.
  EXPECT_EQ(laterBad, 3);
  EXPECT_EQ(noCount, 4);
  EXPECT_EQ(image.At(g.mapLeft, g.mapTop), wearmap::ScaleColour(0));
  EXPECT_EQ(image.At(g.mapLeft, g.mapTop + g.cellHeight), wearmap::ScaleColour(1));
  // The pixel just left of the map is still white, so the first column does not run into the
  // margin.
  EXPECT_EQ(image.At(g.mapLeft - 1, g.mapTop + g.cellHeight / 2), (wearmap::Rgb{255, 255, 255}));

  // The lanes: tracks early, later, then one per plane, 3 pixels each; a
  // mark at its unit's row.
  const Image marks = ReadPng(folder / pictures::kBadBlockMapFile);
  ASSERT_EQ(marks.width, pictures::BadBlockMapWidth(map));
  ASSERT_EQ(marks.height, g.height);
  const int laneWidth = pictures::LaneWidth(map);
  // Skips the lane's first pixel, then whole tracks, and lands on the middle of a 3-pixel mark:
  // lane 3, track 3 is 3 * laneWidth + 1 + 9 + 1 pixels right of mapLeft.
  auto track = [&](int lane, int index, int unit) {
    return marks.At(g.mapLeft + lane * laneWidth + 1 + index * pictures::kMarkWidth + 1,
                    g.mapTop + unit * g.cellHeight + 1);
  };
  EXPECT_EQ(track(0, 0, 1), (wearmap::Rgb{245, 150, 30}));  // early
  EXPECT_EQ(track(3, 3, 2), (wearmap::Rgb{50, 100, 220}));  // physical, plane 1
  EXPECT_EQ(track(3, 2, 2), (wearmap::Rgb{232, 232, 232}));  // plane 0: no mark
  // The same unit one lane further shows the bare track, so the early mark stays in its own lane.
  EXPECT_EQ(track(1, 0, 1), (wearmap::Rgb{232, 232, 232}));
  fs::remove_all(folder);
}

TEST(WearPicturesWic, AnEmptyMapGetsANoticeAndAFolderThatIsNotIsSaid) {
  const fs::path folder = FreshFolder("wic_empty");
  // An empty report is no failure: both files are still written and no problem is returned.
  EXPECT_TRUE(pictures::WriteWearPictures(wearmap::WearMap::Build("", "", ""), folder.string()).empty());
  for (const char* name : {pictures::kWearMapFile, pictures::kBadBlockMapFile}) {
    const Image notice = ReadPng(folder / name);
    EXPECT_EQ(notice.width, 420) << name;
    EXPECT_EQ(notice.height, 90) << name;
  }
  const std::string missing = (folder / "no such folder").string();
  const auto problems = pictures::WriteWearPictures(wearmap::WearMap::Build(kReport, "", ""), missing);
  ASSERT_EQ(problems.size(), 2u);
  // The file name is joined with a forward slash even here, so the search text has to be built the
  // same way.
  EXPECT_NE(problems[0].find(missing + "/Wear Map.png"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find(missing + "/Bad Block Map.png"), std::string::npos) << problems[1];
  fs::remove_all(folder);
}

}  // namespace
