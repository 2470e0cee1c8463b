// velmar: the window. It scans the machine when it first shows; every event
// goes to the main form, which keeps the window's components.

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/first_scan.h"
#ifdef VELMAR_HISTORY
#include "app/history_window.h"
#include "window_qt/qt_keep_history.h"
#endif
#include "app/session.h"
#include "app/session_flags.h"
#include "app/window_capture.h"
#include "window/main_form.h"
#include "window_qt/qt_live_list.h"
#include "window_qt/qt_main_window.h"
#include "window_qt/qt_save_pictures.h"
#include "window_qt/qt_text.h"
#include "window_qt/qt_view.h"

int main(int argc, char** argv) {
  CLI::App app{"velmar: finds ZR Velmar SSDs behind JM583 and ASM2362 USB bridges and shows what they know."};
  app.set_version_flag("--version", std::string("velmar ") + VELMAR_VERSION);
  SessionFlags flags(app);
  // Qt's own options (-platform, ...) are left to Qt.
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  // It adopts the environment's locale whole, numbers too: before the session.
  QApplication application(argc, argv);
  // Qt has taken its own options out of argv: whatever neither it nor we
  // know is a usage error.
  app.allow_extras(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  // Recorded only while File > "Capture..." reads the drives.
  SessionOptions options = flags.Options();
  options.record = true;
  Session session(options);
  if (!session.ok()) {
    QMessageBox::critical(nullptr, ui::ToQString(MainWindowCaption()), QString::fromStdString(session.error()));
    return session.usageError() ? 2 : 1;
  }
  ui::QtView view;
  TMainForm form(view, session.Backend());
  form.SetProgramFolder(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
  // The list follows the disks that arrive and leave: on a real machine as
  // the system announces them, on the simulated one as its scenario's
  // timeline plugs and pulls them, from the end of the first scan on.
  ui::QtLiveList liveList([&] { return form.ScanMustWait(); }, [&] { form.DevicesChanged(); });
  std::unique_ptr<ui::QtDeviceWatch> deviceWatch;
  if (!flags.Options().simulate && !flags.Options().replay) deviceWatch = std::make_unique<ui::QtDeviceWatch>([&] { liveList.Notify(); });
  AfterFirstScan handlers(form, [&] {
    if (flags.Options().simulate) session.PlaySimulatedPlugs([&] { liveList.NotifyFromAnyThread(); });
  });
  ui::QtMainWindow window(form.Layout(), handlers);
  view.Attach(&window);
#ifdef VELMAR_HISTORY
  // File > "Keep history": the default history file.
  window.ShowKeepHistory();
  window.SetAfterSave([&] {
    ui::DrawPicturesAfterSave(window, form);
    ui::KeepHistoryAfterSave(window, form, [](const TMainForm& saved) {
      return KeepSavedDrives(saved, "", "velmar", VELMAR_VERSION);
    });
  });
#else
  window.SetAfterSave([&] { ui::DrawPicturesAfterSave(window, form); });
#endif
  session.Recorder()->SetRecording(false);
  window.SetCapture([&] {
    CaptureListedDrives(form, view, *session.Recorder(),
                        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                        std::string("velmar ") + VELMAR_VERSION);
  });
  window.show();
  const int status = application.exec();
  // The player announces to the list, which goes before the session.
  session.StopSimulatedPlugs();
  if (const std::string hint = session.AccessHint(); !hint.empty()) {
    // Started from the menu there is no terminal to read it on.
    std::fprintf(stderr, "velmar: %s\n", hint.c_str());
    QMessageBox::warning(nullptr, ui::ToQString(MainWindowCaption()), QString::fromStdString(hint));
  }
  return status;
}
