// The pictures on Windows: drawn with GDI into a bitmap in memory, with the
// drawing of the window's "Wear Map" tab, and written as PNG by the Windows
// Imaging Component. No window and no display are involved.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/file_path.h"
#include "foundation/text.h"
#include "pictures/picture_layout.h"
#include "pictures/wear_paint_gdi.h"
#include "reports/report_files.h"

namespace pictures {

namespace {

using wearmap::WearMap;

// Both sizes are pixel heights handed to Canvas::UseFont.
constexpr int kTitleFont = 15;
constexpr int kTextFont = 12;

// A white 32-bit bitmap, top row first, selected into a context of its own.
class Canvas {
public:
  // A failure does not throw: bits_ stays null, Ok() turns false and the destructor frees whatever
  // was made up to then.
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    // A negative height asks for a bitmap with its top row first in memory, the order in which
    // Rows() and the PNG encoder go through it. A positive one would turn the picture upside down.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = dc_ != nullptr ? CreateDIBSection(dc_, &format, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bitmap_ == nullptr) return;
    bits_ = static_cast<const uint32_t*>(bits);
    // The context's own bitmap is kept, because ours has to be deselected before it can be
    // deleted.
    oldBitmap_ = SelectObject(dc_, bitmap_);
    const RECT all{0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // The order matters: font and bitmap are taken out of the context and deleted first, and the
    // context itself goes last.
    UseFont(0);
    if (oldBitmap_ != nullptr) SelectObject(dc_, oldBitmap_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  // A copy would delete the same GDI handles a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // bits_ is set once both the context and the bitmap exist, so this one test covers all three.
  bool Ok() const { return bits_ != nullptr; }
  HDC Dc() const { return dc_; }
  // The pictures' face at a height in pixels; 0 puts the context's own back.
  void UseFont(int height) {
    // The former font goes back in before ours is deleted, since GDI objects must not be deleted
    // while selected. So one font at most is alive, and calls may follow each other freely.
    if (font_ != nullptr) {
      SelectObject(dc_, oldFont_);
      DeleteObject(font_);
      font_ = nullptr;
    }
    if (height == 0) return;
    LOGFONTW face{};
    // A negative value sets the height of the characters themselves; a positive one would include
    // the space above them.
    face.lfHeight = -height;
    face.lfWeight = FW_NORMAL;
    face.lfCharSet = DEFAULT_CHARSET;
    face.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    lstrcpynW(face.lfFaceName, L"Arial", LF_FACESIZE);
    font_ = CreateFontIndirectW(&face);
    // If no font could be made, the context keeps its own and text is still drawn. oldFont_ has a
    // meaning only while font_ is set.
    if (font_ != nullptr) oldFont_ = SelectObject(dc_, font_);
  }
  // The pixels as PNG rows want them: blue, green, red, 3 bytes a pixel.
  std::vector<BYTE> Rows() const {
    // GDI may queue drawing calls; they have to reach the bitmap before its memory is read
    // directly.
    GdiFlush();
    std::vector<BYTE> rows(static_cast<size_t>(width_) * height_ * 3);
    // At 4 bytes a pixel the bitmap's rows have no padding, so one index runs through the whole
    // picture. A pixel 0x00336699 becomes the bytes 99 66 33.
    for (size_t i = 0; i < static_cast<size_t>(width_) * height_; ++i) {
      rows[3 * i] = static_cast<BYTE>(bits_[i]);
      rows[3 * i + 1] = static_cast<BYTE>(bits_[i] >> 8);
      rows[3 * i + 2] = static_cast<BYTE>(bits_[i] >> 16);
    }
    return rows;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
  const uint32_t* bits_ = nullptr;
};

// Gives back the one reference that the creating call handed out.
struct Releaser {
  void operator()(IUnknown* object) const {
    if (object != nullptr) object->Release();
  }
};
// Owns a COM object from the moment its raw pointer is wrapped, so a failure further on leaks
// nothing.
template <typename T>
using Com = std::unique_ptr<T, Releaser>;

// COM for this thread while a picture is written, unless the thread already
// has it (the window's thread has its apartment).
class ComScope {
public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    // A thread that already had COM in the same mode also gets a success code, and that call has
    // to be balanced too. After RPC_E_CHANGED_MODE nothing was added, so nothing is undone.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // RPC_E_CHANGED_MODE means the thread already runs COM in the other mode, which will do for
  // encoding.
  bool Ok() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
  HRESULT result_;
};

// The picture into the file at path (the stream is closed on return).
HRESULT EncodePng(const Canvas& canvas, const std::string& path) {
  const std::vector<BYTE> rows = canvas.Rows();
  IWICImagingFactory* factoryPointer = nullptr;
  // From here on result carries the first failure: each later step runs only while it is a
  // success. The owners are released in reverse order on return, frame and encoder before the
  // stream they write to.
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factoryPointer));
  Com<IWICImagingFactory> factory(factoryPointer);
  IWICStream* streamPointer = nullptr;
  if (SUCCEEDED(result)) result = factory->CreateStream(&streamPointer);
  Com<IWICStream> stream(streamPointer);
  // The folder's path as the report files' paths are read.
  const std::wstring widePath = PathFromUtf8(path).wstring();
  if (SUCCEEDED(result)) result = stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE);
  IWICBitmapEncoder* encoderPointer = nullptr;
  if (SUCCEEDED(result)) result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoderPointer);
  Com<IWICBitmapEncoder> encoder(encoderPointer);
  if (SUCCEEDED(result)) result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  IWICBitmapFrameEncode* framePointer = nullptr;
  IPropertyBag2* optionsPointer = nullptr;
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(&framePointer, &optionsPointer);
  Com<IWICBitmapFrameEncode> frame(framePointer);
  Com<IPropertyBag2> options(optionsPointer);
  if (SUCCEEDED(result)) result = frame->Initialize(options.get());
  if (SUCCEEDED(result)) result = frame->SetSize(canvas.Width(), canvas.Height());
  // Passed in and out: the encoder replaces it with the format it will really use.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(result)) result = frame->SetPixelFormat(&format);
  // The encoder may only offer another format: then the rows do not fit it.
  if (SUCCEEDED(result) && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) result = E_FAIL;
  // Rows() packs its rows without padding, so a picture 100 pixels wide has a stride of 300 bytes.
  const UINT stride = static_cast<UINT>(canvas.Width()) * 3;
  if (SUCCEEDED(result))
    result = frame->WritePixels(canvas.Height(), stride, static_cast<UINT>(rows.size()), const_cast<BYTE*>(rows.data()));
  // The frame has to be committed before the encoder, which then finishes the file.
  if (SUCCEEDED(result)) result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  return result;
}

std::string WritePng(const Canvas& canvas, const std::string& path) {
  if (!canvas.Ok()) return "cannot draw " + path;
  // Has to outlive every COM object: EncodePng releases all of its own before it returns, and com
  // ends after that.
  ComScope com;
  if (!com.Ok()) return "cannot write " + path + ": no COM";
  // Written whole under its part name, then renamed (MoveFileExW, replacing).
  const std::string part = reportfiles::PartName(path);
  HRESULT result = EncodePng(canvas, part);
  // The rename waits until EncodePng has returned and its stream is closed. A failed rename is
  // turned into an error code so it takes the same way out as a failed encoding.
  if (SUCCEEDED(result) && !reportfiles::CommitPart(path)) result = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  if (SUCCEEDED(result)) return {};
  std::error_code error;
  // With an error code passed in, a part file that is not there or cannot be removed does not
  // throw and does not hide the first error.
  std::filesystem::remove(PathFromUtf8(part), error);
  return StringPrintf("cannot write %s (error %08lx)", path.c_str(), static_cast<unsigned long>(result));
}

// Gives an empty map a small picture with a message; a canvas that could not be made is reported
// by WritePng.
std::string DrawEmpty(const std::string& path, const char* title) {
  Canvas canvas(420, 90);
  canvas.UseFont(kTitleFont);
  PaintText(canvas.Dc(), kMargin, 10, title);
  canvas.UseFont(kTextFont);
  PaintText(canvas.Dc(), kMargin, 46, "The erase count report holds no counts to draw.");
  return WritePng(canvas, path);
}

// Fills the block axis and the heat map's columns. The lane fields keep their defaults until
// DrawBadBlockMap sets them.
MapPlace PlaceOf(const MapGeometry& g) {
  MapPlace place;
  place.top = g.mapTop;
  place.cellHeight = g.cellHeight;
  place.pixelRows = g.pixelRows;
  place.heatLeft = g.mapLeft;
  place.cellWidth = g.cellWidth;
  return place;
}

}  // namespace

std::string DrawWearMap(const WearMap& map, const std::string& path, const PictureKind& kind) {
  if (map.Empty()) return DrawEmpty(path, kind.wearTitle);
  const MapGeometry g = WearMapGeometry(map);
  Canvas canvas(g.width, g.height);
  if (!canvas.Ok()) return "cannot draw " + path;
  // The painting methods use whatever font is selected, so the title's font is swapped for the
  // smaller one before any of them runs.
  canvas.UseFont(kTitleFont);
  PaintText(canvas.Dc(), kMargin, 8,
            StringPrintf("%s: %s of %d block units x %d CH/CE", kind.wearTitle, kind.countNoun, map.Rows(), map.Columns()).c_str());
  canvas.UseFont(kTextFont);
  const MapPlace place = PlaceOf(g);
  PaintHeatMap(canvas.Dc(), map, place);
  // The legend starts 24 pixels right of the last column.
  const int legend = g.mapLeft + map.Columns() * g.cellWidth + 24;
  PaintText(canvas.Dc(), legend, g.mapTop - 20, kind.countLegend);
  PaintScaleLegend(canvas.Dc(), map, place, legend, g.mapTop, kLegendBar);
  return WritePng(canvas, path);
}

std::string DrawBadBlockMap(const WearMap& map, const std::string& path, const PictureKind& kind) {
  if (map.Empty()) return DrawEmpty(path, kind.badTitle);
  const MapGeometry g = WearMapGeometry(map);
  Canvas canvas(BadBlockMapWidth(map), g.height);
  if (!canvas.Ok()) return "cannot draw " + path;
  canvas.UseFont(kTitleFont);
  PaintText(canvas.Dc(), kMargin, 8,
            StringPrintf("%s: %d block units, %d plane(s)", kind.badTitle, map.Rows(), map.Planes()).c_str());
  canvas.UseFont(kTextFont);
  MapPlace place = PlaceOf(g);
  // The lanes start where the heat map would, under the same block axis, so both pictures line up
  // unit by unit.
  place.laneLeft = g.mapLeft;
  place.laneWidth = LaneWidth(map);
  place.trackWidth = kMarkWidth;
  PaintLanes(canvas.Dc(), map, place);
  // Right of the last lane: 16 lanes of 20 pixels put the legend 320 + 24 pixels from mapLeft.
  PaintLaneLegend(canvas.Dc(), map, g.mapLeft + static_cast<int>(map.Lanes().size()) * place.laneWidth + 24,
                  g.mapTop - 20);
  return WritePng(canvas, path);
}

}  // namespace pictures
