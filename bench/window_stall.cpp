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
#include <utility>
#include <vector>

#include "foundation/registry.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"
#include "window/main_form.h"
#include "window_qt/qt_main_window.h"
#include "window_qt/qt_view.h"
#include "window_qt/qt_wear_map.h"
#include "window_qt/window_image.h"

namespace {

const char kUsage[] =
    "usage: velmar-window-stall [--runs N] [--wear-map] [--picture FILE.png] [SCENARIO.json]\n"
    "How long the window's user-interface thread goes without processing events while the\n"
    "large drive is refreshed (default scenario: the benchmarks' large_drive.json).\n"
    "  --runs N            refresh N times (default 5)\n"
    "  --wear-map          keep the Wear Map tab shown during the refreshes\n"
    "  --picture FILE.png  save the window after the last refresh\n";

int UsageError(const std::string& what) {
  std::fprintf(stderr, "velmar-window-stall: %s\nRun velmar-window-stall --help for more.\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string scenario = VELMAR_BENCH_SCENARIOS "/large_drive.json";
  bool wearMap = false;
  std::string picture;
  // Our options are read before Qt's application exists: --help needs no display.
  std::vector<char*> qtArguments = {argv[0]};
  bool scenarioGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argument == "--runs") {
      if (i + 1 >= argc) return UsageError("--runs needs a number");
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || value < 1 || value > 1000000)
        return UsageError(std::string("--runs needs a positive number, not \"") + argv[i] + "\"");
      runs = static_cast<int>(value);
    } else if (argument == "--wear-map") {
      wearMap = true;
    } else if (argument == "--picture") {
      if (i + 1 >= argc) return UsageError("--picture needs a file name");
      picture = argv[++i];
    } else if (argument.rfind('-', 0) == 0 && argument.size() > 1) {
      return UsageError("unknown option " + argument);
    } else if (scenarioGiven) {
      return UsageError("one scenario only, not also \"" + argument + "\"");
    } else {
      scenario = argument;
      scenarioGiven = true;
    }
  }
  sim::Machine machine;
  try {
    machine = sim::LoadScenarioFile(scenario);
  } catch (const sim::ScenarioError& e) {
    std::fprintf(stderr, "velmar-window-stall: %s\n", e.what());
    return 2;
  }
  // Offscreen unless a display (xvfb, say) is there to be used.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgumentCount = static_cast<int>(qtArguments.size());
  qtArguments.push_back(nullptr);
  QApplication application(qtArgumentCount, qtArguments.data());
  simplatform::SimBackend backend(std::move(machine));
  backend.SetRealTime(true);
  int status = 0;
  {
    ui::QtView view;
    TMainForm form(view, backend);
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
      if (run + 1 == runs && !picture.empty() && !ui::SaveWindowImage(window, QString::fromStdString(picture))) status = 1;
      form.DeviceListViewSelectItem(0, false);
    }
    std::sort(gaps.begin(), gaps.end());
    if (gaps.empty()) status = 2;
    else std::printf("longest gap: median %.1f ms, worst %.1f ms\n", gaps[gaps.size() / 2], gaps.back());
  }
  return status;
}
