#pragma once
// The settings a file is processed with, checked before its processing
// starts: a range or scale setting that is not a finite number would reach
// every point (and the bounds of every output), so the file is refused with
// a line naming the setting. Mount indices outside their
// tables are said once per file and taken as none (the tables' own rule).

#include "foundation/ConfigRecord.h"

#include <string_view>

class StatusLog;

// False, with a level-2 line naming the file and the setting, when a
// setting the processing computes with is not a finite number. Indices
// outside their tables give a level-1 line and do not refuse the file.
bool ProcessingSettingsUsable(const ConfigRecord& config, std::string_view path, StatusLog* log);
