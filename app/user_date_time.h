#pragma once
// The date and time in the file names, in the user's own formats. The C
// library's %x and %X follow the locale the session adopted; on Windows they
// come in the ANSI code page, which the C library's wide conversion then
// widens byte by byte, so there the system's short date and time formats are
// asked for in UTF-8 instead.

// Installs the user's date and time formats as the file names' clock where
// the C library's would not do (Windows, outside the C locale); elsewhere
// leaves the clock as it is.
void UseUserDateTimeFormats();
