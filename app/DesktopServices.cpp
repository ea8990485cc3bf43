#include "app/DesktopServices.h"

#include "app/FolderPicker.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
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
    const std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(owner, Q(title), Q(filter));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return false;
    chosen = dialog->selectedFiles().front().toStdString();
    return true;
}

// Qt's dialog selects in its list the file the typed text names and, when
// its field has not the application's focus, writes the selection's bare
// name over the typed path ("a.xpf" for "/data/nav/a.xpf", then taken in the
// dialog's own folder). Keys reach the field without that focus whenever the
// desktop counts the window inactive for a moment (a busy machine). Without
// that selecting, typed text stays as typed; a click in the list still
// writes the clicked name.
std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QString& title, const QString& filter)
{
    auto dialog = std::make_unique<QFileDialog>(owner, title, QString(), filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOptions(QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    if (auto* field = dialog->findChild<QLineEdit*>("fileNameEdit"))
        QObject::disconnect(field, SIGNAL(textChanged(QString)), dialog.get(), SLOT(_q_autoCompleteFileName(QString)));
    return dialog;
}

bool QtDesktopServices::OpenDocument(const std::string& hostPath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(hostPath)));
}

void QtDesktopServices::Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
