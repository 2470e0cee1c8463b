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
  // A cancelled pass saved nothing: nothing to draw.
  if (!window.SavePictures() || form.SavedDrives().empty()) return;
  auto* timer = new QTimer(&window);
  timer->setObjectName(QStringLiteral("SavePicturesWait"));
  QObject::connect(timer, &QTimer::timeout, &window, [timer, &window, &form] {
    if (form.ScanMustWait()) return;  // the pass's last worker still writes
    timer->stop();
    timer->deleteLater();
    std::vector<std::string> problems;
    // The folders this pass wrote, and no drive's folder of an earlier one.
    for (const TMainForm::SavedDrive& drive : form.SavedDrives()) {
      if (drive.systemInfoFile.empty()) continue;
      // Drawn from the records the pass read; a drive read again since has
      // records of another read.
      const TMainForm::DriveOutcome& outcome = form.Outcome(drive.instance);
      if (outcome.systemInfoFile != drive.systemInfoFile) {
        problems.push_back(drive.folder + ": the drive was read again before its pictures were drawn");
        continue;
      }
      for (std::string& problem : pictures::WriteDrivePictures(outcome.report, drive.folder))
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
