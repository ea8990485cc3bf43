#pragma once
// Qt sets the process locale from the user's environment when the
// application object is created. Numbers written to files and shown in the
// fields must keep a '.', so the numeric category goes back to "C" at once.
// Call right after constructing the QApplication.
void RestoreCNumericLocale();
