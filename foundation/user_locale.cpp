/*
 * Adopts all categories first, then resets numbers; the reverse order would undo the reset.
 */
#include "foundation/user_locale.h"

#include <clocale>

void AdoptUserLocale() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}
