/*
 * Polls every 50 ms until the form no longer has to wait, then calls keep once and lists any
 * problems it returns in a warning. Nothing is started when the window keeps no history or no
 * drive was saved.
 */
#include "window_qt/qt_keep_history.h"

#include <QMessageBox>
#include <QTimer>

#include "window/main_form.h"
#include "window_qt/qt_main_window.h"

namespace ui {

void KeepHistoryAfterSave(QtMainWindow& window, TMainForm& form, const HistoryKeep& keep) {
  if (!window.KeepHistory() || form.SavedDrives().empty()) return;
  auto* timer = new QTimer(&window);
  timer->setObjectName(QStringLiteral("KeepHistoryWait"));
  QObject::connect(timer, &QTimer::timeout, &window, [timer, &window, &form, keep] {
    if (form.ScanMustWait()) return;  // the pass's last worker still writes
    // Stopped before the message box, whose event loop would let the timer fire again.
    timer->stop();
    timer->deleteLater();
    const std::vector<std::string> problems = keep(form);
    if (problems.empty()) return;
    QString text = QObject::tr("These reports were not kept in the history:");
    for (const std::string& problem : problems) text += "\n" + QString::fromStdString(problem);
    QMessageBox::warning(&window, window.windowTitle(), text);
  });
  timer->start(50);
}

}  // namespace ui
