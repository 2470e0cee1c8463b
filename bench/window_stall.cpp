// velmar-window-stall: how long the window's user-interface thread goes
// without processing events while the large drive is refreshed (latency 0,
// the drive's waits really elapsing), measured with a 1 ms timer.
//
//   velmar-window-stall [--runs N] [--wear-map] [--picture FILE.png] [SCENARIO.json]
//
// --wear-map keeps the "Wear Map" tab shown during the refreshes (it is built
// and drawn again as each report comes in); --picture saves the window after
// the last refresh.

#include <QApplication>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"
#include "window/main_form.h"
#include "window_qt/qt_main_window.h"
#include "window_qt/qt_view.h"
#include "window_qt/qt_wear_map.h"
#include "window_qt/window_image.h"

int main(int argc, char** argv) {
  // Offscreen unless a display (xvfb, say) is there to be used.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  int runs = 5;
  std::string scenario = VELMAR_BENCH_SCENARIOS "/large_drive.json";
  bool wearMap = false;
  QString picture;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--wear-map") == 0) wearMap = true;
    else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) picture = argv[++i];
    else scenario = argv[i];
  }
  simplatform::SimBackend backend(sim::LoadScenarioFile(scenario));
  backend.SetRealTime(true);
  platform::Backend* previous = platform::Install(&backend);
  int status = 0;
  {
    ui::QtView view;
    TMainForm form(view);
    ui::QtMainWindow window(form.Layout(), form);
    view.Attach(&window);
    window.show();
    QCoreApplication::processEvents();
    form.GetZRDevice();  // the scan FormShow would run, without its wait for the window
    if (wearMap) {
      // Each refresh opens the first page; the wear map is put back at once,
      // so it is shown, built and drawn again as the reports come in.
      auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
      tabs->setCurrentWidget(window.WearMap());
      QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [&window, tabs] {
        if (tabs->currentWidget() != window.WearMap()) tabs->setCurrentWidget(window.WearMap());
      });
    }

    std::printf("%-4s %14s %12s\n", "run", "refresh_ms", "longest_gap_ms");
    std::vector<double> gaps;
    for (int run = 0; run < runs; ++run) {
      QElapsedTimer clock;
      qint64 last = 0, longest = 0;
      QTimer tick;
      QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
      });
      tick.start(1);
      clock.start();
      // A click on the first row, as the list delivers it.
      form.DeviceListViewSelectItem(0, true);
      while (form.WorkerThreads.empty() || !form.WorkerThreads.back()->handedOver) QCoreApplication::processEvents();
      const double total = clock.nsecsElapsed() / 1e6;
      tick.stop();
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      gaps.push_back(longest / 1e6);
      std::printf("%-4d %14.1f %12.1f", run + 1, total, longest / 1e6);
      if (wearMap) {
        // Until the map of this refresh's reports has been drawn.
        QCoreApplication::processEvents();
        window.WearMap()->repaint();
        std::printf("   wear map %dx%d built in %.1f ms", window.WearMap()->Map().Rows(), window.WearMap()->Map().Columns(),
                    window.WearMap()->LastBuildMs());
      }
      std::printf("\n");
      if (run + 1 == runs && !picture.isEmpty() && !ui::SaveWindowImage(window, picture)) status = 1;
      form.DeviceListViewSelectItem(0, false);
    }
    std::sort(gaps.begin(), gaps.end());
    if (gaps.empty()) status = 2;
    else std::printf("longest gap: median %.1f ms, worst %.1f ms\n", gaps[gaps.size() / 2], gaps.back());
  }
  platform::Install(previous);
  return status;
}
