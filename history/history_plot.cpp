/*
 * Draws a drive's saves as a column of trend panels and writes the picture as a PNG.
 * WriteTrendPlot holds the table of panels, whose series are functions that fetch one optional
 * value from a save, so another trend of the same kind needs only another entry there. DrawPanel
 * calls those functions first to find the value range, then to draw the lines and dots. The PNG is
 * gathered in memory and goes to the file only once cairo has finished without an error.
 */
#include "history/history_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <cairo.h>

#include "reports/report_files.h"

namespace history {

namespace {

constexpr int kWidth = 900, kPanelHeight = 150, kTop = 40, kLeft = 90, kRight = 20, kGap = 30, kBottom = 40;

// value gives none where a save lacks the reading, which leaves a gap in the line. It is called
// several times for each save, so it must give the same answer each time.
struct Series {
  const char* label;
  double r, g, b;
  std::function<std::optional<double>(const Save&)> value;
};
struct Panel {
  const char* title;
  std::vector<Series> series;
};

template <typename T>
std::optional<double> AsDouble(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

// A drive's text as the picture can show it: printable ASCII, '?' for any other byte.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return shown;
}

// Whole values lose their decimals: 12.0 gives "12", 12.5 gives "12.50".
std::string Number(double value) {
  char text[48];
  if (std::fabs(value - std::round(value)) < 1e-9 && std::fabs(value) < 1e15) std::snprintf(text, sizeof text, "%.0f", value);
  else std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// y is the baseline and x the point the text is aligned to: align 0 starts it there, 0.5 centres
// it, 1 ends it there. It draws in the current source colour.
void Text(cairo_t* cr, double x, double y, const std::string& text, double align = 0, double size = 11) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_move_to(cr, x - align * extents.x_advance, y);
  cairo_show_text(cr, text.c_str());
}

void DrawPanel(cairo_t* cr, const Panel& panel, const std::vector<Save>& saves, double top) {
  const double left = kLeft, width = kWidth - kLeft - kRight, height = kPanelHeight;
  std::optional<double> low, high;
  for (const Series& s : panel.series)
    for (const Save& save : saves)
      if (const std::optional<double> v = s.value(save)) {
        // value_or seeds both bounds with the first value found, so low and high are set together
        // and testing low alone is enough further down.
        low = std::min(low.value_or(*v), *v);
        high = std::max(high.value_or(*v), *v);
      }
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, left, top - 8, panel.title, 0, 12);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, left + 0.5, top + 0.5, width - 1, height - 1);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (!low) {
    Text(cr, left + width / 2, top + height / 2, "not read in any save", 0.5);
    return;
  }
  // A flat trend is drawn across the middle.
  double from = *low, to = *high;
  // Widening the range also keeps y below from dividing by zero. The labels still show the real
  // value, since they use low and high.
  if (to - from < 1e-9) {
    from -= 1;
    to += 1;
  }
  Text(cr, left - 6, top + 12, Number(*high), 1);
  Text(cr, left - 6, top + height - 2, Number(*low), 1);
  // Saves are spaced evenly by index, not by time: three saves fall at x 94, 485 and 876, a lone
  // one at 485.
  const auto x = [&](size_t i) { return saves.size() < 2 ? left + width / 2 : left + 4 + (width - 8) * i / (saves.size() - 1.0); };
  // Cairo's y grows downwards, so the lowest value lands at top + 144 and the highest at top + 6.
  const auto y = [&](double v) { return top + height - 6 - (height - 12) * (v - from) / (to - from); };
  double legend = left + width - 6;
  // The legend is laid out from the right edge leftwards, so going backwards keeps the labels in
  // table order.
  for (auto s = panel.series.rbegin(); s != panel.series.rend(); ++s) {
    cairo_set_source_rgb(cr, s->r, s->g, s->b);
    cairo_set_line_width(cr, 2);
    bool drawing = false;
    for (size_t i = 0; i < saves.size(); ++i) {
      const std::optional<double> v = s->value(saves[i]);
      if (!v) {
        drawing = false;
        continue;
      }
      if (drawing) cairo_line_to(cr, x(i), y(*v));
      else cairo_move_to(cr, x(i), y(*v));
      drawing = true;
    }
    cairo_stroke(cr);
    // Lone points (a single save, or one between gaps) as dots.
    for (size_t i = 0; i < saves.size(); ++i)
      if (const std::optional<double> v = s->value(saves[i])) {
        // Stroke and fill both clear the path; a leftover current point would be joined to the arc
        // by a line.
        cairo_arc(cr, x(i), y(*v), 2.5, 0, 2 * M_PI);
        cairo_fill(cr);
      }
    // Must match Text's default size, or the measured width and the drawn label differ.
    cairo_set_font_size(cr, 11);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s->label, &extents);
    legend -= extents.x_advance;
    Text(cr, legend, top - 8, s->label);
    cairo_rectangle(cr, legend - 14, top - 16, 10, 8);
    cairo_fill(cr);
    legend -= 24;
  }
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool WriteTrendPlot(const std::string& path, const std::string& serial, const std::vector<Save>& saves,
                    std::string& problem) {
  const std::vector<Panel> panels = {
      {"Power-on hours", {{"hours", 0.1, 0.3, 0.7, [](const Save& s) { return AsDouble(s.trend.powerOnHours); }}}},
      {"Data written (data units of 512,000 bytes)",
       {{"written", 0.1, 0.5, 0.2, [](const Save& s) { return AsDouble(s.trend.dataUnitsWritten); }}}},
      {"Erase count",
       {{"average", 0.1, 0.3, 0.7, [](const Save& s) { return s.trend.eraseAverage; }},
        {"maximum", 0.8, 0.2, 0.1, [](const Save& s) { return AsDouble(s.trend.eraseMaximum); }}}},
      {"Bad block units",
       {{"early", 0.4, 0.4, 0.4, [](const Save& s) { return AsDouble(s.trend.badEarly); }},
        {"later", 0.8, 0.2, 0.1, [](const Save& s) { return AsDouble(s.trend.badLater); }}}},
      {"Temperature (degrees Celsius)",
       {{"composite", 0.8, 0.4, 0.0, [](const Save& s) { return s.trend.temperatureC; }},
        {"sensor 1", 0.5, 0.1, 0.6, [](const Save& s) { return s.trend.sensor1C; }}}},
  };
  // Five panels give 40 + 5 * 180 + 40 = 980 pixels; the first box starts at y 60 and the last
  // ends at 930, above the dates at 956.
  const int height = kTop + static_cast<int>(panels.size()) * (kPanelHeight + kGap) + kBottom;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
  cairo_t* cr = context.get();
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, kLeft, 22, "Drive " + Printable(serial) + ": " + std::to_string(saves.size()) + " save" +
                          (saves.size() == 1 ? "" : "s"), 0, 14);
  for (size_t p = 0; p < panels.size(); ++p)
    DrawPanel(cr, panels[p], saves, kTop + 20 + static_cast<double>(p) * (kPanelHeight + kGap));
  if (!saves.empty()) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double base = height - kBottom + 16;
    Text(cr, kLeft, base, Printable(saves.front().savedAt));
    Text(cr, kWidth - kRight, base, Printable(saves.back().savedAt), 1);
  }
  std::string png;
  // A cairo context keeps its first error and ignores later drawing, so one check here covers the
  // calls above.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_write_to_png_stream(surface.get(), Append, &png) != CAIRO_STATUS_SUCCESS) {
    problem = "could not draw the trend";
    return false;
  }
  if (!reportfiles::WriteWholeFile(path, png)) {
    problem = "could not write " + path;
    return false;
  }
  return true;
}

}  // namespace history
