#include "app/CFolderDialog.h"

#include "app/DesktopServices.h"
#include "platform/HostPath.h"

CFolderDialog::CFolderDialog(DesktopServices& services, std::string title, std::string initialFolder,
                             QWidget* parent)
    : m_services(services), m_title(std::move(title)), m_initialHost(HostPath(initialFolder)), m_parent(parent)
{
}

int CFolderDialog::DoModal()
{
    std::string chosen;
    if (!m_services.PickFolder(m_parent, m_title, m_initialHost, chosen)) {
        m_chosen.clear();
        return IDCANCEL;
    }
    m_chosen = chosen;
    return m_chosen.empty() ? -1 : IDOK;
}
