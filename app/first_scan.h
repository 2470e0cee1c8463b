#pragma once
// The form's handlers as the window delivers them, with one thing more: once
// the form's first scan (its show event) has ended, then runs, once. The
// simulated machine's plug timeline starts there, so that it counts from when
// the window is up and lists its drives, however long the program took to
// start.

#include <functional>
#include <utility>

#include "window/form_handlers.h"

class AfterFirstScan : public ui::FormHandlers {
public:
  // The form must outlive this.
  AfterFirstScan(ui::FormHandlers& form, std::function<void()> then) : form_(form), then_(std::move(then)) {}

  void FormShow() override {
    form_.FormShow();
    if (std::function<void()> then = std::exchange(then_, {})) then();
  }
  void DeviceListViewSelectItem(int row, bool selected) override { form_.DeviceListViewSelectItem(row, selected); }
  void Button1Click() override { form_.Button1Click(); }
  void ScanDisk1Click() override { form_.ScanDisk1Click(); }
  void SaveUartLogButtonClick() override { form_.SaveUartLogButtonClick(); }
  void Save1Click() override { form_.Save1Click(); }
  bool CloseQuery() override { return form_.CloseQuery(); }

private:
  ui::FormHandlers& form_;
  std::function<void()> then_;
};
