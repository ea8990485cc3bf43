/*
 * Wraps DesktopServices::PickFolder. The constructor converts the initial folder to a host path
 * once, and DoModal maps the picker's result to IDOK, IDCANCEL or -1.
 */
#include "app/CFolderDialog.h"

#include "app/DesktopServices.h"
#include "platform/HostPath.h"

CFolderDialog::CFolderDialog(DesktopServices& services, std::string title, std::string initialFolder,
                             QWidget* parent, unsigned flags)
    : m_services(services), m_title(std::move(title)), m_initialHost(HostPath(initialFolder)), m_parent(parent),
      m_flags(flags)
{
}

int CFolderDialog::DoModal()
{
    std::string chosen;
    if (!m_services.PickFolder(m_parent, m_title, m_initialHost, (m_flags & kNewDialogStyle) != 0, chosen)) {
        m_chosen.clear();
        return IDCANCEL;
    }
    m_chosen = chosen;
    return m_chosen.empty() ? -1 : IDOK;
}
