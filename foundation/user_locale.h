#pragma once
// The locale both front ends run in.

// Takes the user's locale from the environment for everything except
// numbers: every number in every text uses '.' as its decimal point whatever
// the locale (LC_NUMERIC stays "C"), while the dates and times in file names
// follow the user's LC_TIME. A toolkit may adopt the environment's locale
// whole when it starts (Qt's application object does): call this after it.
void AdoptUserLocale();
