// Turns one XPF navigation file into CSV tables beside it, as the desktop's
// "Parse Nav File" command does:
//
//   xpf_dump FILE.xpf
//
// The configuration file (UTM output and origin) is read as the desktop reads
// it; its defaults are used when there is none. Log lines go to standard output.

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "navigation/NaviFile.h"
#include "tools/ToolUsage.h"

#include <cstdio>

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: xpf_dump FILE.xpf\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    if (const char* option = ToolUsage::FirstOption(argc, argv, 1))
        return ToolUsage::Refuse("xpf_dump", option, kUsage);
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    StatusLog log(nullptr, StatusLog::Threading::Started);
    log.SetEchoSink([](int, const char* text) { std::printf("%s\n", text); });
    ConfigRecord config;
    config.m_pLog = &log;
    if (!ConfigRecord::ReadConfigFile(config)) {
        ConfigRecord copy;
        ConfigRecord::SetDefaults(copy, config, false);
    }
    NaviFile nav(&config, &log);
    nav.SetOrigin();
    int channel = -1;
    const bool ok = nav.ParseNavFileToCsv(argv[1], channel);
    log.Stop();
    return ok ? 0 : 1;
}
