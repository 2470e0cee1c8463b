#pragma once
// The window's File > "Keep history" (Linux). A header of its own, free of
// the report headers, for the Qt program's main().

#include <string>
#include <vector>

class TMainForm;

// Each drive of the form's last save pass kept in the history at url ("": the
// default file), its JSON report made as program version wrote it now. What
// could not be kept, in words; none when all was.
std::vector<std::string> KeepSavedDrives(const TMainForm& form, const std::string& url, const std::string& program,
                                         const std::string& version);
