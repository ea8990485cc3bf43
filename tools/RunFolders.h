#pragma once
// The folders a headless run (brinemap-batch, a brinemap-link puppet) needs,
// checked before anything is processed: a configuration without a source
// or a target folder is refused (with no target the outputs would land
// below the file system's root), and so is a source folder that does not
// exist (it is never made: a misspelt source would pass for an empty
// survey). The refusal is an error line of the status log.

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "tools/HeadlessConsole.h"

#include <string>

namespace headless {

inline bool CheckRunFolders(StatusLog& log, const ConfigRecord& config)
{
    const std::string source = Text(config.SOURCE, sizeof config.SOURCE);
    const std::string target = Text(config.TARGET, sizeof config.TARGET);
    if (source.empty() || target.empty()) {
        log.LogLevel(2, "ERROR: no %s folder is set (%s): nothing is processed", source.empty() ? "source" : "target",
                     source.empty() ? "SOURCE" : "TARGET");
        return false;
    }
    if (!FolderExists(source)) {
        log.LogLevel(2, "ERROR: the source folder %s does not exist", source.c_str());
        return false;
    }
    return true;
}

} // namespace headless
