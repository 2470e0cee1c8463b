#pragma once
// The "Wear Map" tab in Qt: the heat map of the erase counts zoomed to fit,
// its legend, and the bad block map beside it, drawn from the erase count
// and bad block memos. Hovering a cell shows its unit, CH/CE and count.

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "reports/wear_map.h"

namespace ui {

class QtWearMap : public QWidget {
  Q_OBJECT

public:
  // texts gives the erase count, bad block summary and detail texts when the
  // map is next drawn after MarkStale.
  struct Texts {
    std::string eraseCount, badBlockSummary, badBlockDetail;
  };
  explicit QtWearMap(std::function<Texts()> texts, QWidget* parent = nullptr);

  // The memos changed: the map is built again when it is next shown.
  void MarkStale();
  // Builds the map now if it is stale (the tab calls it before painting).
  void Refresh();
  const wearmap::WearMap& Map() const { return map_; }
  // Milliseconds the last build took.
  double LastBuildMs() const { return buildMs_; }
  // The text a hover at this point shows; empty off the map.
  QString HoverText(QPoint at) const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  struct Geometry {
    QRect heat;     // the heat map's cells
    QRect legend;   // the scale bar
    QRect marks;    // the bad block lanes
    int laneWidth = 0;
    int tracks = 0;
  };
  Geometry Layout() const;

  std::function<Texts()> texts_;
  wearmap::WearMap map_;
  bool stale_ = true;
  double buildMs_ = 0;
  QImage raster_;  // the heat map at the height it is shown
};

}  // namespace ui
