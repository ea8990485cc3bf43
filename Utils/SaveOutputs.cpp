// The outputs of one file, on the coordinator thread, with the main point
// array locked.
//
// INCOMPLETE: no output is written yet; the writers are called from here
// once they exist. Returns false when an output failed.

#include "Utils/ProcessFileMultiCore.h"

bool ProcessFileMultiCore::SaveOutputs() { return true; }
