#pragma once
// What the window tests share: a form that records the events it is given,
// and a way to answer the next modal dialog.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "window/form_handlers.h"

// Texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace qttest {

class RecordingHandlers : public ui::FormHandlers {
public:
  std::vector<std::string> events;
  bool allowClose = true;
  // Run inside the named event, after it is recorded.
  std::function<void(const std::string&)> during;

  void FormShow() override { Record("FormShow"); }
  void DeviceListViewSelectItem(int row, bool selected) override {
    Record("Select " + std::to_string(row) + (selected ? " true" : " false"));
  }
  void Button1Click() override { Record("Button1Click"); }
  void ScanDisk1Click() override { Record("ScanDisk1Click"); }
  void SaveUartLogButtonClick() override { Record("SaveUartLogButtonClick"); }
  void Save1Click() override { Record("Save1Click"); }
  bool CloseQuery() override {
    Record("CloseQuery");
    return allowClose;
  }

private:
  void Record(const std::string& event) {
    events.push_back(event);
    if (during) during(event);
  }
};

// Calls answer with the next modal dialog once it is open (from inside its
// event loop); the answer must close it.
inline void AnswerNextModal(std::function<void(QWidget&)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    timer->stop();
    timer->deleteLater();
    answer(*modal);
  });
  timer->start();
}

}  // namespace qttest
