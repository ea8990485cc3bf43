#include "app/DesktopTestDrive.h"

#include "app/CColorListBox.h"
#include "app/CProcessingToolApp.h"
#include "app/CProcessingToolDlg.h"
#include "app/MainWindowIds.h"
#include "foundation/StatusLog.h"
#include "supervisor/ProcessingMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kStepMs = 200;
constexpr int kSettleSteps = 8; // the 1-second timer shows the final texts

bool ListShows(CColorListBox* list, const char* text)
{
    for (int row = 0; list != nullptr && row < list->count(); ++row)
        if (list->LineText(row).find(text) != std::string::npos)
            return true;
    return false;
}

// A question on the way (the sample's gravity alignment with PCP output) is
// answered No, as an operator keeping the settings would; its text goes to
// the standard error for the test's record.
bool AnswerMessageBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr)
        return false;
    std::fprintf(stderr, "message box: %s\n", box->text().toLocal8Bit().constData());
    QAbstractButton* answer = box->button(QMessageBox::No);
    if (answer == nullptr)
        answer = box->button(QMessageBox::Ok);
    if (answer != nullptr)
        answer->click();
    else
        box->reject();
    return true;
}

} // namespace

std::unique_ptr<DesktopTestDrive> DesktopTestDrive::FromArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--drive-puppet") == 0)
            return std::make_unique<DesktopTestDrive>(QString());
        if (i + 1 < argc && std::strcmp(argv[i], "--drive-picture") == 0)
            return std::make_unique<DesktopTestDrive>(QString::fromLocal8Bit(argv[i + 1]));
    }
    return nullptr;
}

DesktopTestDrive::DesktopTestDrive(QString picturePath) : m_picturePath(std::move(picturePath)), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, [this] { Step(); });
    m_timer->start(kStepMs);
}


void DesktopTestDrive::Step()
{
    if (AnswerMessageBox())
        return;
    if (m_picturePath.isEmpty())
        StepPuppet();
    else
        StepPicture();
}

// The role switches once the link exists, so the link restarts as the
// puppet's; the window then only obeys the master. The window's log goes to
// the standard error once the window exists, so the test can wait for what
// it says (the link listening as the puppet) instead of looking at a port.
void DesktopTestDrive::StepPuppet()
{
    CProcessingToolDlg* window = theApp.m_pMainDlg;
    if (!m_echoing && window != nullptr && window->Log() != nullptr) {
        m_echoing = true;
        window->Log()->SetEchoSink([](int, const char* text) { std::fprintf(stderr, "%s\n", text); });
    }
    if (m_stage != 0 || window == nullptr || !window->isVisible() || window->Link() == nullptr)
        return;
    auto* master = window->ControlAs<QCheckBox>(MainWindowId::kMasterCheck);
    if (master == nullptr || !master->isChecked())
        return;
    m_stage = 1;
    QTimer::singleShot(0, master, &QCheckBox::click);
}

void DesktopTestDrive::StepPicture()
{
    CProcessingToolDlg* window = theApp.m_pMainDlg;
    if (window == nullptr || !window->isVisible() || window->Processing() == nullptr)
        return;
    auto* start = window->ControlAs<QPushButton>(MainWindowId::kStartProcessing);
    ProcessingMain& processing = *window->Processing();
    switch (m_stage) {
    case 0:
        if (processing.MemoryReady() && start != nullptr) {
            // Clicked from the event loop, not from this tick: a question
            // inside the click is answered by the next ticks.
            m_stage = 1;
            QTimer::singleShot(0, start, &QPushButton::click);
        }
        break;
    case 1:
        if (window->IsProcessing() && processing.Counts().emptyTurns > 0 &&
            ListShows(window->StatusList(), "Processing Complete!"))
            m_stage = 2;
        break;
    case 2:
        if (++m_settleTicks < kSettleSteps)
            break;
        if (!window->grab().toImage().save(m_picturePath, "PNG"))
            std::fprintf(stderr, "could not save %s\n", m_picturePath.toLocal8Bit().constData());
        m_stage = 3;
        start->click(); // stop, so the close does not ask whether to exit
        // Closed from the event loop: the question the save may ask on the
        // way out is answered by the next ticks.
        QTimer::singleShot(0, window, &QWidget::close);
        break;
    default: break;
    }
}
