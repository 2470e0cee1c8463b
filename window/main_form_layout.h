#pragma once
// The main window's layout: every control with its name, parent, position,
// settings and initial text, in the form's component order.

#include <string>
#include <vector>

#include "window/components.h"

namespace ui {

struct MainFormLayout {
  MainFormLayout();

  // The form itself: a fixed single border, system menu and minimise only.
  static constexpr int kClientWidth = 905;
  static constexpr int kClientHeight = 615;
  static constexpr int kWindowHeight = 660;
  Font font{"Arial", -11};
  // Set by the form when it is made: the caption (also the application's
  // title) and the window's place on the screen.
  std::string caption;
  int left = 0, top = 0;

  Panel TopPanel;
  ListView DeviceListView;
  Panel BottomPanel;
  Gauge CGauge1;
  PageControl PageControl1;
  TabSheet TabSheet1;
  GroupBox SSDSettingGroupBox;
  Memo SSDSettingMemo;
  GroupBox FlashInfoGroupBox;
  Memo FlashInfoMemo;
  GroupBox FwInfoGroupBox;
  Memo FwInfoMemo;
  TabSheet TabSheet2;
  GroupBox EraseCountListGroupBox;
  Memo EraseCountMemo;
  TabSheet TabSheet3;
  GroupBox BadBlockSummaryGroupBox;
  Memo BadBlockSummaryMemo;
  GroupBox DetailedBadBlockInfoGroupBox;
  Memo DetailedBadBlockInfoMemo;
  TabSheet TabSheet4;
  GroupBox SmartInfoGroupbox;
  Memo SmartInfoMemo;
  StringGrid StandardSmartInfoStringGrid;
  GroupBox VendorSMARTInfo;
  StringGrid SmartStringGrid;
  TabSheet TabSheet5;
  GroupBox DeviceInfoGroupBox;
  Memo DeviceInfoMemo;
  TabSheet TabSheet6;
  GroupBox UARTLogGroupBox;
  Memo UartLogMemo;
  Button Button2;
  Button Button3;
  MenuItem File;
  MenuItem ScanDisk1;
  MenuItem Save1;

  // Every component in the form's component order.
  const std::vector<Component*>& Components() const { return components_; }
  // Tells every change of every component to the listener.
  void SetListener(ChangeListener* listener);
  // Clears the window's controls by kind, in component order: every memo's
  // lines and every string grid row from 0 to its row count - 1.
  void ClearControls();

private:
  std::vector<Component*> components_;
};

}  // namespace ui
