#include "output/SourceInputs.h"

#include "platform/HostPath.h"

void SourceInputs::AddFolder(std::string_view folder, std::vector<FolderInput> inputs)
{
    m_folders[HostPath(folder)] = std::move(inputs);
}

bool SourceInputs::HasFolder(std::string_view folder) const { return m_folders.count(HostPath(folder)) != 0; }

std::shared_ptr<const FolderNames> SourceInputs::Names(const ConfigRecord& config, int mode, std::string_view folder,
                                                       const std::string& namePart) const
{
    const std::string host = HostPath(folder);
    auto inputs = m_folders.find(host);
    if (inputs == m_folders.end())
        return nullptr;
    const std::string key = host + "\n" + namePart + "\n" + NamingKey(config, mode);
    std::lock_guard lock(m_namesMutex);
    std::shared_ptr<const FolderNames>& names = m_names[key];
    if (!names)
        names = std::make_shared<FolderNames>(config, mode, folder, namePart, inputs->second);
    return names;
}
