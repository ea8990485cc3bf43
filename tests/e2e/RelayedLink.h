#pragma once
// Two link stations on loopback that see each other only through a relay
// (tools/link_relay) at 127.0.0.3: the ports of both stations and of the
// relay, the configuration that aims a station through it, and the master's
// configuration made from the puppet's.

#include "foundation/ConfigRecord.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct RelayedLink {
    int relayToMaster = testsupport::FreeUdpPort();
    int relayToPuppet = testsupport::FreeUdpPort();
    int masterPort = testsupport::FreeUdpPort();
    int puppetPort = testsupport::FreeUdpPort();

    // Both stations see the other at the relay's address. Small packets at
    // a quick pace: many packets per file, so that losses hit data too.
    void Aim(ConfigRecord& c) const
    {
        std::strcpy(c.SERVER_IP_ADDRESS, "127.0.0.3");
        std::strcpy(c.CLIENT_IP_ADDRESS, "127.0.0.3");
        c.SERVER_UDP_CMD_PORT = relayToMaster;
        c.SERVER_UDP_TLM_PORT = puppetPort;
        c.CLIENT_UDP_CMD_PORT = relayToPuppet;
        c.CLIENT_UDP_TLM_PORT = masterPort;
        c.PACKET_SIZE_BYTES = 256;
        c.MILLIS_PER_PACKET = 10;
    }

    // The relay's command line: its options, then each station's port routed
    // on to the other.
    std::vector<std::string> RelayCommand(std::vector<std::string> options) const
    {
        std::vector<std::string> command = {testsupport::ToolPath("link_relay"), "--address", "127.0.0.3"};
        command.insert(command.end(), options.begin(), options.end());
        for (auto [from, to] : {std::pair{relayToMaster, masterPort}, std::pair{relayToPuppet, puppetPort}}) {
            command.push_back("--route");
            command.push_back(std::to_string(from) + ":127.0.0.1:" + std::to_string(to));
        }
        return command;
    }
};

// Writes the master's configuration: the puppet's, receiving into the folder
// that is the puppet's target (D:\survey\raw\target), processing into
// D:\survey\raw\master.
inline void WriteMasterConfig(const std::string& puppetConfig, const std::string& masterConfig)
{
    ConfigRecord c{};
    std::vector<uint8_t> image = testsupport::ReadAll(puppetConfig);
    c.Parse(image.data());
    std::strcpy(c.SOURCE, "D:\\survey\\raw\\target");
    std::strcpy(c.TARGET, "D:\\survey\\raw\\master");
    c.Serialize(image.data());
    testsupport::WriteAll(masterConfig, image);
}

} // namespace e2e
