#pragma once
// The window's File > "Capture...": velmar-cli capture for the drives in the
// window's list. It asks for a folder, scans again and reads every drive as
// the save pass does (into a temporary folder, dropped afterwards), with the
// session's recording backend noting every call, then writes the capture
// into the folder as "Capture.capture" ("Capture(1).capture", ... when that
// name is taken) and says where, or what failed, in a message box.

#include <string>

#include "platform/capture/capture_backends.h"
#include "window/main_form.h"
#include "window/view.h"

// Does nothing while a refresh, a save pass or a worker runs, or when the
// picker is cancelled. program names the writer in the file's header.
void CaptureListedDrives(TMainForm& form, ui::View& view, capture::RecordingBackend& recorder,
                         const std::string& startFolder, const std::string& program);
