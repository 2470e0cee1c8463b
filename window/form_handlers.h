#pragma once
// The window's events, as a view delivers them to the main form. Each runs on
// the user-interface thread and returns when the handler is done.

namespace ui {

class FormHandlers {
public:
  virtual ~FormHandlers() = default;
  // The window is shown for the first time.
  virtual void FormShow() = 0;
  // A row of DeviceListView lost (selected false) or gained the selection;
  // when the selection moves, the old row's event comes first.
  virtual void DeviceListViewSelectItem(int row, bool selected) = 0;
  // Button2 ("ScanDisk") and the File menu's ScanDisk1.
  virtual void Button1Click() = 0;
  virtual void ScanDisk1Click() = 0;
  // Button3 ("Save") and the File menu's Save1 ("Save Log").
  virtual void SaveUartLogButtonClick() = 0;
  virtual void Save1Click() = 0;
  // The user asks to close the window. True: close now. False: a refresh or
  // save pass is running; the form closes the window through the view when
  // it has ended.
  virtual bool CloseQuery() = 0;
};

}  // namespace ui
