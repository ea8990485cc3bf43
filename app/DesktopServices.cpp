#include "app/DesktopServices.h"

#include "app/FolderPicker.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <chrono>
#include <thread>

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

int QtDesktopServices::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                                  MessageBoxButtons buttons)
{
    if (buttons == MB_YESNO) {
        const auto answer = QMessageBox::question(owner, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No);
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    }
    QMessageBox::information(owner, Q(caption), Q(text));
    return IDOK;
}

bool QtDesktopServices::PickFolder(QWidget* owner, const std::string& title, const std::string& initial,
                                   bool newFolders, std::string& chosen)
{
    FolderPicker picker(owner, Q(title), Q(initial), newFolders);
    if (picker.exec() != QDialog::Accepted)
        return false;
    chosen = picker.Chosen().toStdString();
    return true;
}

bool QtDesktopServices::PickOpenFile(QWidget* owner, const std::string& title, const std::string& filter,
                                     std::string& chosen)
{
    const QString file = QFileDialog::getOpenFileName(owner, Q(title), QString(), Q(filter), nullptr,
                                                      QFileDialog::ReadOnly);
    if (file.isEmpty())
        return false;
    chosen = file.toStdString();
    return true;
}

bool QtDesktopServices::OpenDocument(const std::string& hostPath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(hostPath)));
}

void QtDesktopServices::Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
