#pragma once
// The control ID of each component's window (and the command ID of each menu
// entry): its place in the form's component order after a fixed base. Tests
// that drive the window from another process find the controls by it.

#include <algorithm>

#include "window/main_form_layout.h"

namespace ui {

constexpr int kFirstControlId = 1000;

// 0 for a component that is not the layout's.
inline int ControlIdOf(const MainFormLayout& layout, const Component& component) {
  const std::vector<Component*>& components = layout.Components();
  const auto it = std::find(components.begin(), components.end(), &component);
  return it == components.end() ? 0 : kFirstControlId + static_cast<int>(it - components.begin());
}

}  // namespace ui
