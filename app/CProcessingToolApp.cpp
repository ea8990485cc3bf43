/*
 * Runs the main window once: names the settings owner, builds the window, shows it modally,
 * deletes it and returns false.
 */
#include "app/CProcessingToolApp.h"

#include "app/CProcessingToolDlg.h"

#include <QCoreApplication>

#include <memory>

CProcessingToolApp theApp;

bool CProcessingToolApp::InitInstance(DesktopServices& services, UiDispatcher& dispatcher, MainWindowFactory& factory,
                                      bool anotherInstance, const std::string& instanceRefusal)
{
    QCoreApplication::setOrganizationName("Kelpwerks");
    QCoreApplication::setApplicationName("Brinemap");
    auto window = std::make_unique<CProcessingToolDlg>(services, dispatcher, factory, anotherInstance);
    // Set before DoModal, because OnInitDialog reads this text when the window exits as a second
    // instance.
    window->SetInstanceRefusal(instanceRefusal);
    m_pMainDlg = window.get();
    window->DoModal();
    window.reset();
    m_pMainDlg = nullptr;
    return false;
}
