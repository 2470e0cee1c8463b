#include "window_qt/qt_save_pictures.h"

#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

#include "pictures/wear_pictures.h"
#include "window/main_form.h"
#include "window_qt/qt_main_window.h"

namespace ui {

void DrawPicturesAfterSave(QtMainWindow& window, TMainForm& form) {
  if (!window.SavePictures()) return;
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, &window, [timer, &window, &form] {
    if (form.ScanMustWait()) return;  // the pass's last worker still writes
    timer->stop();
    timer->deleteLater();
    std::vector<std::string> problems;
    for (int k = 0; k < kPortRecordCount; ++k) {
      const TMainForm::DriveOutcome& outcome = form.Outcome(static_cast<uint8_t>(k));
      if (!outcome.refreshed || outcome.systemInfoFile.empty()) continue;
      for (std::string& problem : pictures::WriteSavedDrivePictures(outcome.systemInfoFile))
        problems.push_back(std::move(problem));
    }
    if (problems.empty()) return;
    QString text = QObject::tr("These pictures were not written:");
    for (const std::string& problem : problems) text += "\n" + QString::fromStdString(problem);
    QMessageBox::warning(&window, window.windowTitle(), text);
  });
  timer->start(50);
}

}  // namespace ui
