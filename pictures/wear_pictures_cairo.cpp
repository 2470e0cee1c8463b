// The pictures drawn with cairo into an image in memory and written with
// libpng: no display server is involved.
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include "foundation/text.h"
#include "pictures/picture_layout.h"
#include "reports/report_files.h"

namespace pictures {

namespace {

using wearmap::MarkKind;
using wearmap::Rgb;
using wearmap::kBackgroundColour;
using wearmap::kEarlyColour;
using wearmap::kLaneColour;
using wearmap::kPhysicalColour;
using wearmap::kRuleColour;
using wearmap::kTextColour;
using wearmap::WearMap;

// Runs when the Surface goes out of scope. The drawing methods declare their Context before their
// Surface, so this runs first; that works because a cairo context keeps its own reference to the
// surface it draws on.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// cairo takes channels from 0 to 1, so 51 becomes 0.2. The colour stays set on cr until the next
// call that sets one.
void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void Fill(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  SetColour(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Text with its left end (align 0), middle (0.5) or right end (1) at x and
// its baseline at y.
void Text(cairo_t* cr, double x, double y, const std::string& text, double align = 0, double size = 11) {
  // The size has to be set before the text is measured, because the extents are those of the
  // current font size.
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  SetColour(cr, kTextColour);
  // A text 40 pixels wide at x = 100 starts at 100 when align is 0, at 80 when it is 0.5 and at 60
  // when it is 1.
  cairo_move_to(cr, x - align * extents.x_advance, y);
  cairo_show_text(cr, text.c_str());
}

// The y of a unit's top edge along the block axis.
double UnitY(const MapGeometry& g, int rows, double unit) {
  // The map's full pixel height is shared out evenly over the units: with 2048 units on 512 pixel
  // rows of height 1, unit 1024 lies 256 pixels below mapTop. The max keeps a map of no rows from
  // dividing by zero.
  return g.mapTop + unit * g.pixelRows * g.cellHeight / std::max(rows, 1);
}

// Unit numbers down the left side, at a round step that keeps them apart.
void DrawUnitAxis(cairo_t* cr, const MapGeometry& g, int rows) {
  const double pixelsPerUnit = static_cast<double>(g.pixelRows) * g.cellHeight / std::max(rows, 1);
  int step = 1;
  // The step grows until two neighbouring numbers are at least 18 pixels apart. At 1 pixel a unit
  // it goes 1, 2, 10, 20 and stops, as 20 pixels are enough. The loop relies on pixelsPerUnit
  // being above zero.
  for (int factor = 0; step * pixelsPerUnit < 18; ++factor) step *= factor % 3 == 1 ? 5 : 2;  // 1 2 10 20 100 ...
  Text(cr, kMargin, g.mapTop - 8, "Unit");
  SetColour(cr, kTextColour);
  cairo_set_line_width(cr, 1);
  for (int u = 0; u < rows; u += step) {
    // The half pixel puts the line's centre in the middle of a pixel row, so a line of width 1
    // covers that one row instead of straddling two.
    const double y = std::floor(UnitY(g, rows, u)) + 0.5;
    cairo_move_to(cr, g.mapLeft - 4, y);
    cairo_line_to(cr, g.mapLeft, y);
    cairo_stroke(cr);
    // Right aligned just left of the tick, with the baseline 4 pixels lower so the digits sit
    // level with it. Text sets the same colour the ticks use, so the colour set before the loop
    // still holds for the next one.
    Text(cr, g.mapLeft - 6, y + 4, StringPrintf("%04d", u), 1, 10);
  }
}

// "CE j" over each CE's columns, and the channel numbers under it where they
// fit.
void DrawColumnHeadings(cairo_t* cr, const WearMap& map, int left, int top, int columnWidth) {
  // Serves both pictures: the heat map passes its cell width as columnWidth, the bad block map its
  // lane width.
  Text(cr, left - 6, top - 24, "CE", 1, 10);
  Text(cr, left - 6, top - 8, "CH", 1, 10);
  for (int m = 0; m < map.Columns(); ++m) {
    const double x = left + (m + 0.5) * columnWidth;
    // A new heading starts where the CE differs from the column before; testing m == 0 first
    // avoids asking for column -1. Only neighbouring columns are joined, so a CE that came back
    // later would get a second heading.
    if (m == 0 || map.ColumnCe(m) != map.ColumnCe(m - 1)) {
      int end = m;
      while (end + 1 < map.Columns() && map.ColumnCe(end + 1) == map.ColumnCe(m)) ++end;
      // Centred over the run: for columns 2 and 3 the middle is (2 + 3 + 1) / 2 = 3 column widths
      // from left, the border between the two.
      Text(cr, left + (m + end + 1) * columnWidth / 2.0, top - 24, StringPrintf("%d", map.ColumnCe(m)), 0.5, 10);
      SetColour(cr, kRuleColour);
      // One pixel narrower than the run, which leaves a gap between the rules of neighbouring CEs.
      cairo_rectangle(cr, left + m * columnWidth + 0.5, top - 20.5, (end - m + 1) * columnWidth - 1, 1);
      cairo_fill(cr);
    }
    // In columns narrower than 12 pixels the channel numbers would run into each other, so they
    // are left out.
    if (columnWidth >= 12) Text(cr, x, top - 8, StringPrintf("%d", map.ColumnChannel(m)), 0.5, 9);
  }
}

// The label starts 6 pixels right of the 14 pixel square. Callers place swatches 20 pixels apart,
// which leaves 6 pixels between the squares.
void Swatch(cairo_t* cr, int x, int y, Rgb colour, const std::string& label) {
  Fill(cr, x, y, 14, 14, colour);
  Text(cr, x + 20, y + 11, label);
}

// Returns an empty text on success and otherwise what went wrong, named by the final path and not
// by the part name.
std::string WritePng(cairo_surface_t* surface, const std::string& path) {
  // Finishes any drawing cairo still holds back, so that the bytes read below are complete.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  // Rows may be padded, so each one is found by the stride and not by width * 4.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Written whole under its part name, then renamed.
  const std::string part = reportfiles::PartName(path);
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) return "cannot create " + path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Made before setjmp on purpose: a jump out of libpng runs no destructors, so nothing that owns
  // memory may be created inside the branch below.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  bool ok = png && info;
  // With no error handler given, libpng reports a failure by jumping back here with a non-zero
  // value, which leads into the else branch. The first pass returns 0 and writes the picture.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      // Each pixel is a 32-bit word with red in bits 16 to 23, green in 8 to 15 and blue in 0 to
      // 7. Shifting the word works on either byte order: 0x00336699 gives the bytes 33 66 99.
      const auto* pixels = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        row[3 * x] = static_cast<png_byte>(pixels[x] >> 16);
        row[3 * x + 1] = static_cast<png_byte>(pixels[x] >> 8);
        row[3 * x + 2] = static_cast<png_byte>(pixels[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  // Reached after success and failure alike, also when one or both structs could not be made.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing writes out what stdio still buffers, so a full disk may show up only here. It must
  // also come before the rename.
  if (std::fclose(file) != 0) ok = false;
  if (ok && reportfiles::CommitPart(path)) return {};
  std::remove(part.c_str());
  return "cannot write " + path;
}

// The caller owns both the surface and the context; cr is a plain pointer to the latter and is
// good for as long as context holds it.
Surface NewSurface(int width, int height, cairo_t** cr, Context& context) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  context.reset(cairo_create(surface.get()));
  *cr = context.get();
  cairo_select_font_face(*cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_antialias(*cr, CAIRO_ANTIALIAS_NONE);  // cells and marks on whole pixels
  Fill(*cr, 0, 0, width, height, kBackgroundColour);
  return surface;
}

// An empty map still gets a file at path, so it counts as written and not as a problem.
std::string DrawEmpty(const std::string& path, const char* title) {
  cairo_t* cr = nullptr;
  Context context;
  Surface surface = NewSurface(420, 90, &cr, context);
  Text(cr, kMargin, 24, title, 0, 13);
  Text(cr, kMargin, 56, "The erase count report holds no counts to draw.");
  return WritePng(surface.get(), path);
}

}  // namespace

std::string DrawWearMap(const WearMap& map, const std::string& path, const PictureKind& kind) {
  if (map.Empty()) return DrawEmpty(path, kind.wearTitle);
  const MapGeometry g = WearMapGeometry(map);
  cairo_t* cr = nullptr;
  Context context;
  Surface surface = NewSurface(g.width, g.height, &cr, context);
  Text(cr, kMargin, 22,
       StringPrintf("%s: %s of %d block units x %d CH/CE", kind.wearTitle, kind.countNoun, map.Rows(), map.Columns()), 0, 13);
  DrawColumnHeadings(cr, map, g.mapLeft, g.mapTop, g.cellWidth);
  DrawUnitAxis(cr, g, map.Rows());

  // The cells, pixel by pixel straight into the image.
  cairo_surface_flush(surface.get());
  // From here to the mark_dirty call the cells bypass cairo. The flush before and the mark after
  // are both needed, as headings were drawn earlier and the legend follows.
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const std::vector<Rgb> raster = map.Raster(g.pixelRows);
  for (int y = 0; y < g.pixelRows * g.cellHeight; ++y) {
    // mapLeft is added after the cast and so counts pixels, while the row offset before it counts
    // bytes.
    auto* line = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(g.mapTop + y) * stride) + g.mapLeft;
    // Each raster row is repeated cellHeight times. With a cellHeight of 2 and 16 columns, y = 5
    // reads raster row 2, which starts at index 32.
    const Rgb* source = &raster[static_cast<size_t>(y / g.cellHeight) * map.Columns()];
    for (int x = 0; x < map.Columns() * g.cellWidth; ++x) {
      const Rgb c = source[x / g.cellWidth];
      line[x] = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    }
  }
  // Tells cairo that the pixels changed behind its back, so that it does not go on from an older
  // copy.
  cairo_surface_mark_dirty(surface.get());

  // The legend: the scale with its minimum, average and maximum, then the
  // colours of the bad units.
  const int x = g.mapLeft + map.Columns() * g.cellWidth + 24;
  const int top = g.mapTop;
  Text(cr, x, top - 8, kind.countLegend);
  // Drawn from the bottom up: i = 0 is the lowest row with the scale's 0, the last i the top row
  // with its 1.
  for (int i = 0; i < kLegendBar; ++i)
    Fill(cr, x, top + kLegendBar - 1 - i, 18, 1, wearmap::ScaleColour(i / double(kLegendBar - 1)));
  Text(cr, x + 24, top + 9, StringPrintf("max %u", map.Maximum()));
  Text(cr, x + 24, top + kLegendBar, StringPrintf("min %u", map.Minimum()));
  const double span = double(map.Maximum()) - map.Minimum();
  // When all counts are equal the span is 0, and the average line goes to the bottom of the bar
  // instead of dividing by zero.
  const double at = span > 0 ? (map.Average() - map.Minimum()) / span : 0;
  // With a minimum of 100, a maximum of 300 and an average of 150, at is 0.25 and the line lies a
  // quarter of the way up.
  const int averageY = top + kLegendBar - 1 - static_cast<int>(at * (kLegendBar - 1));
  Fill(cr, x - 4, averageY, 26, 1, kTextColour);
  Text(cr, x, top + kLegendBar + 22, StringPrintf("avg %.1f", map.Average()));
  Swatch(cr, x, top + kLegendBar + 34, wearmap::kLaterBadColour,
         StringPrintf("later bad: %zu cells", map.LaterBadCells()));
  Swatch(cr, x, top + kLegendBar + 54, wearmap::kNoCountColour, StringPrintf("no count (X): %zu", map.NoCountCells()));
  // The number of units a row is rounded up: 1000 units on 400 pixel rows give 3.
  if (map.Rows() > g.pixelRows)
    Text(cr, x, top + kLegendBar + 86, StringPrintf("%d units a pixel row,", (map.Rows() + g.pixelRows - 1) / g.pixelRows));
  if (map.Rows() > g.pixelRows) Text(cr, x, top + kLegendBar + 100, "the worst one shown");
  return WritePng(surface.get(), path);
}

std::string DrawBadBlockMap(const WearMap& map, const std::string& path, const PictureKind& kind) {
  if (map.Empty()) return DrawEmpty(path, kind.badTitle);
  // The same geometry as the wear map's, so a unit lies at the same height in both pictures; only
  // the widths differ.
  const MapGeometry g = WearMapGeometry(map);
  const int tracks = LaneTracks(map);
  const int laneWidth = LaneWidth(map);
  const int lanes = static_cast<int>(map.Lanes().size());
  const int width = BadBlockMapWidth(map);
  cairo_t* cr = nullptr;
  Context context;
  Surface surface = NewSurface(width, g.height, &cr, context);
  Text(cr, kMargin, 22, StringPrintf("%s: %d block units, %d plane(s)", kind.badTitle, map.Rows(), map.Planes()), 0, 13);
  DrawColumnHeadings(cr, map, g.mapLeft, g.mapTop, laneWidth);
  DrawUnitAxis(cr, g, map.Rows());
  const int mapHeight = g.pixelRows * g.cellHeight;
  size_t counts[3] = {};
  for (int l = 0; l < lanes; ++l) {
    const int left = g.mapLeft + l * laneWidth + 2;
    Fill(cr, left, g.mapTop, tracks * kMarkWidth, mapHeight, kLaneColour);
    for (const wearmap::BadMark& mark : map.Lanes()[l].marks) {
      const int track = mark.Track();
      const Rgb colour = wearmap::MarkColour(mark.kind);
      // Indexed by the mark's kind, in the order the legend reads them: early, later, physical.
      ++counts[static_cast<int>(mark.kind)];
      const double y = std::floor(UnitY(g, map.Rows(), mark.unit));
      // At least 3 pixels tall, so a single unit stands out on a tall drive.
      const int height = std::max(3, mapHeight / std::max(map.Rows(), 1));
      // The min keeps the last units' marks inside the lane: on a map 400 pixels high, a 3 pixel
      // mark due at 399 is moved up to 397.
      Fill(cr, left + track * kMarkWidth, std::min(y, double(g.mapTop + mapHeight - height)), kMarkWidth, height, colour);
    }
  }
  const int x = g.mapLeft + lanes * laneWidth + 24;
  Text(cr, x, g.mapTop - 8, "Marks per CH/CE");
  Swatch(cr, x, g.mapTop + 4, kEarlyColour, StringPrintf("early bad unit: %zu", counts[0]));
  Swatch(cr, x, g.mapTop + 24, wearmap::kLaterBadColour, StringPrintf("later bad unit: %zu", counts[1]));
  Swatch(cr, x, g.mapTop + 44, kPhysicalColour, StringPrintf("physical bad block: %zu", counts[2]));
  Text(cr, x, g.mapTop + 78, "Tracks in each lane:");
  Text(cr, x, g.mapTop + 94, map.Planes() == 1 ? "early, later, physical" : "early, later, then one per plane");
  return WritePng(surface.get(), path);
}

}  // namespace pictures
