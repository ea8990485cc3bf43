/*
 * Resets only the numeric category of the C locale to "C", leaving every other category as the
 * environment set it.
 */
#include "app/DesktopLocale.h"

#include <clocale>

void RestoreCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }
