#include "app/user_date_time.h"

// The C library's %x and %X already follow LC_TIME, in the locale's own
// encoding.
void UseUserDateTimeFormats() {}
