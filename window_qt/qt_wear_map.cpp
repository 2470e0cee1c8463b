/*
 * Draws counts as a heat map by unit and column, with a legend and bad block lanes, from three
 * report texts. MarkStale only sets a flag; the next Refresh, which paintEvent calls first,
 * fetches the texts and builds the map. Layout derives the rectangles from the widget's size and
 * the map, and both painting and hovering use it, so a point leads to the cell drawn there. The
 * heat map's pixels are cached in an image that a rebuild or a resize discards.
 */
#include "window_qt/qt_wear_map.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace ui {

namespace {

constexpr int kMargin = 8;
constexpr int kAxisWidth = 40;
constexpr int kHeadHeight = 34;
constexpr int kLegendWidth = 150;
constexpr int kMarkWidth = 3;
QColor ToQColor(wearmap::Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace

QtWearMap::QtWearMap(std::function<Texts()> texts, QWidget* parent) : QWidget(parent), texts_(std::move(texts)) {
  // Without tracking, move events arrive only while a button is held, and hovering would show
  // nothing.
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

void QtWearMap::MarkStale() {
  stale_ = true;
  // A hidden widget needs no update: it is painted when it is shown, and that paint refreshes the
  // map.
  if (isVisible()) update();
}

void QtWearMap::Refresh() {
  if (!stale_) return;
  // Cleared before the texts are fetched, so a MarkStale made during the fetch still leads to
  // another build.
  stale_ = false;
  QElapsedTimer clock;
  clock.start();
  const Texts texts = texts_();
  map_ = wearmap::WearMap::Build(texts.eraseCount, texts.badBlockSummary, texts.badBlockDetail);
  buildMs_ = clock.nsecsElapsed() / 1e6;
  // paintEvent compares only the image's size, so a new map of the same size would otherwise keep
  // the old colours.
  raster_ = QImage();
}

QtWearMap::Geometry QtWearMap::Layout() const {
  Geometry g;
  // The empty geometry is returned before the divisions by the column and row counts; callers
  // check Empty() themselves before they use it.
  if (map_.Empty()) return g;
  const int columns = map_.Columns();
  g.tracks = 2 + map_.Planes();
  g.laneWidth = g.tracks * kMarkWidth + 2;
  const int lanes = static_cast<int>(map_.Lanes().size());
  // Zoom to fit: the heat map and the lanes share the height and split the
  // width left after the axes and the legend.
  const int height = std::max(1, this->height() - kHeadHeight - 2 * kMargin);
  // At a width of 1000 with 32 columns and 32 lanes, 1000 - 80 - 150 - 24 leaves 746 pixels. Two
  // thirds of that give cells of 497 / 32 = 15 pixels, and the remaining 266 give lanes of 8. The
  // lower bound keeps one pixel for each column and lane, even if the drawing then runs past the
  // widget's edge.
  const int free = std::max(columns + lanes, width() - 2 * kAxisWidth - kLegendWidth - 3 * kMargin);
  const int cell = std::clamp(free * 2 / 3 / columns, 1, 24);
  const int laneWidth = std::clamp((free - cell * columns) / std::max(lanes, 1), 1, g.laneWidth);
  g.laneWidth = laneWidth;
  // A unit is at most 16 pixels tall, so 10 units take no more than 160 pixels of a tall window.
  const int shownHeight = std::min(height, map_.Rows() * 16);
  g.heat = QRect(kMargin + kAxisWidth, kMargin + kHeadHeight, cell * columns, shownHeight);
  // QRect::right() is the last pixel inside the rectangle, hence the extra 1.
  g.legend = QRect(g.heat.right() + 1 + kMargin, g.heat.top(), 16, std::min(shownHeight, 200));
  g.marks = QRect(g.legend.left() + kLegendWidth + kAxisWidth, g.heat.top(), laneWidth * lanes, shownHeight);
  return g;
}

void QtWearMap::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  raster_ = QImage();
}

void QtWearMap::paintEvent(QPaintEvent*) {
  Refresh();
  QPainter painter(this);
  painter.setFont(font());
  if (map_.Empty()) {
    painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), Qt::AlignLeft | Qt::AlignTop,
                     tr("The erase count report holds no counts to draw: select a drive."));
    return;
  }
  const Geometry g = Layout();
  const int columns = map_.Columns();
  if (raster_.height() != g.heat.height() || raster_.width() != columns) {
    const std::vector<wearmap::Rgb> pixels = map_.Raster(g.heat.height());
    // One pixel per column but the full shown height, so drawing it into the heat rectangle
    // stretches it sideways only.
    raster_ = QImage(columns, g.heat.height(), QImage::Format_RGB32);
    for (int y = 0; y < raster_.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(raster_.scanLine(y));
      for (int m = 0; m < columns; ++m) {
        const wearmap::Rgb c = pixels[static_cast<size_t>(y) * columns + m];
        line[m] = qRgb(c.r, c.g, c.b);
      }
    }
  }
  painter.drawImage(g.heat, raster_);  // widened cell by cell, never smoothed

  // Headings: CE over its columns, channel under it where there is room;
  // unit numbers down the left of the heat map and of the lanes.
  const QFontMetrics metrics(font());
  painter.setPen(Qt::black);
  auto headings = [&](int left, int width, int count, auto ceOf, auto channelOf) {
    painter.drawText(QRect(left - kAxisWidth, kMargin, kAxisWidth - 4, 14), Qt::AlignRight, tr("CE"));
    painter.drawText(QRect(left - kAxisWidth, kMargin + 16, kAxisWidth - 4, 14), Qt::AlignRight, tr("CH"));
    for (int m = 0; m < count; ++m) {
      // Neighbouring columns with the same CE share one underlined heading: 0, 0, 1, 1 gives two
      // headings, each centred over two columns.
      if (m == 0 || ceOf(m) != ceOf(m - 1)) {
        int end = m;
        while (end + 1 < count && ceOf(end + 1) == ceOf(m)) ++end;
        const QRect span(left + m * width, kMargin, (end - m + 1) * width, 14);
        painter.drawText(span, Qt::AlignHCenter, QString::number(ceOf(m)));
        painter.drawLine(span.left() + 1, span.bottom() + 1, span.right() - 1, span.bottom() + 1);
      }
      // Channel numbers are left out where two digits would not fit in a column.
      if (width >= metrics.horizontalAdvance(QStringLiteral("88")))
        painter.drawText(QRect(left + m * width, kMargin + 16, width, 14), Qt::AlignHCenter, QString::number(channelOf(m)));
    }
  };
  headings(g.heat.left(), g.heat.width() / columns, columns, [&](int m) { return map_.ColumnCe(m); },
           [&](int m) { return map_.ColumnChannel(m); });
  const auto& lanes = map_.Lanes();
  const int laneCount = static_cast<int>(lanes.size());
  headings(g.marks.left(), g.laneWidth, laneCount, [&](int l) { return lanes[l].ce; }, [&](int l) { return lanes[l].channel; });
  const double perUnit = static_cast<double>(g.heat.height()) / map_.Rows();
  int step = 1;
  // Widens the step until labels are at least 16 pixels apart, as each takes 14. At 16 pixels per
  // unit the step stays 1 and every unit is numbered.
  for (int factor = 0; step * perUnit < 16; ++factor) step *= factor % 3 == 1 ? 5 : 2;
  for (int u = 0; u < map_.Rows(); u += step) {
    const int y = g.heat.top() + static_cast<int>(u * perUnit);
    for (int left : {g.heat.left(), g.marks.left()}) {
      painter.drawLine(left - 3, y, left - 1, y);
      painter.drawText(QRect(left - kAxisWidth, y - 7, kAxisWidth - 5, 14), Qt::AlignRight | Qt::AlignVCenter,
                       QString::asprintf("%04d", u));
    }
  }

  // The legend: the scale with minimum, average and maximum, then the colours
  // of the bad units and of the marks.
  const QRect& bar = g.legend;
  // Drawn from the bottom up, so the scale's low end is at the bottom. A bar of 200 pixels runs
  // from 0 / 199 to 199 / 199; the lower bound of 1 avoids dividing by zero for a bar one pixel
  // tall.
  for (int i = 0; i < bar.height(); ++i)
    painter.fillRect(bar.left(), bar.bottom() - i, bar.width(), 1,
                     ToQColor(wearmap::ScaleColour(i / std::max(1.0, bar.height() - 1.0))));
  const int textLeft = bar.right() + 6;
  painter.drawText(textLeft, bar.top() + 10, tr("max %1").arg(map_.Maximum()));
  painter.drawText(textLeft, bar.bottom(), tr("min %1").arg(map_.Minimum()));
  const double span = double(map_.Maximum()) - map_.Minimum();
  // With minimum 100, maximum 300 and average 150, the line lies 0.25 * 199, cut to 49 pixels,
  // above the bottom. If all counts are equal the span is 0 and the line stays at the bottom.
  const int averageY = bar.bottom() - static_cast<int>((span > 0 ? (map_.Average() - map_.Minimum()) / span : 0) * (bar.height() - 1));
  painter.drawLine(bar.left() - 3, averageY, bar.right() + 3, averageY);
  int y = bar.bottom() + 18;
  painter.drawText(bar.left(), y, tr("avg %1").arg(map_.Average(), 0, 'f', 1));
  // Moves the shared y down before drawing, so the order of the calls is the order on the screen.
  auto swatch = [&](const QColor& colour, const QString& text) {
    y += 18;
    painter.fillRect(bar.left(), y - 10, 12, 12, colour);
    painter.drawText(bar.left() + 18, y, text);
  };
  swatch(ToQColor(wearmap::kLaterBadColour), tr("later bad: %1").arg(map_.LaterBadCells()));
  swatch(ToQColor(wearmap::kNoCountColour), tr("no count (X): %1").arg(map_.NoCountCells()));
  y += 10;
  painter.drawText(bar.left(), y += 18, tr("Bad block lanes:"));
  swatch(ToQColor(wearmap::kEarlyColour), tr("early bad unit"));
  swatch(ToQColor(wearmap::kLaterBadColour), tr("later bad unit"));
  swatch(ToQColor(wearmap::kPhysicalColour), tr("physical, by plane"));

  // The lanes: tracks early, later, then one per plane, marks at their unit.
  const int track = std::max(1, (g.laneWidth - 1) / g.tracks);
  // At least 3 pixels tall, so a single unit stands out on a tall drive.
  const int markHeight = std::max(3, static_cast<int>(perUnit));
  for (int l = 0; l < laneCount; ++l) {
    const int left = g.marks.left() + l * g.laneWidth;
    // Only the tracks are filled; the rest of the lane separates it from the next. A lane of 14
    // pixels with 4 tracks has tracks of 3 pixels, 12 filled and 2 left over.
    painter.fillRect(left, g.marks.top(), track * g.tracks, g.marks.height(), ToQColor(wearmap::kLaneColour));
    for (const wearmap::BadMark& mark : lanes[l].marks) {
      const int t = mark.Track();
      const QColor colour = ToQColor(wearmap::MarkColour(mark.kind));
      // Marks near the end are moved up to stay inside the lane. With the top at 42, a height of
      // 512 and 2048 units, unit 2047 would start at 553, but a mark of 3 pixels starts at 551.
      const int y = std::min(g.marks.top() + static_cast<int>(mark.unit * perUnit), g.marks.bottom() + 1 - markHeight);
      painter.fillRect(left + t * track, y, track, markHeight, colour);
    }
  }
}

QString QtWearMap::HoverText(QPoint at) const {
  if (map_.Empty()) return {};
  // Uses the map as last built; a stale one is not refreshed here.
  const Geometry g = Layout();
  if (!g.heat.contains(at)) return {};
  // The reverse of the drawing: with 32 columns of 15 pixels, offset 44 gives 44 * 32 / 480 =
  // column 2. The row's product is taken in 64 bits so that it cannot overflow an int.
  const int column = (at.x() - g.heat.left()) * map_.Columns() / g.heat.width();
  const int row = static_cast<int>(static_cast<int64_t>(at.y() - g.heat.top()) * map_.Rows() / g.heat.height());
  return QString::fromStdString(map_.Describe(row, column));
}

void QtWearMap::mouseMoveEvent(QMouseEvent* event) {
  const QString text = HoverText(event->position().toPoint());
  if (text.isEmpty()) QToolTip::hideText();
  else QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

}  // namespace ui
