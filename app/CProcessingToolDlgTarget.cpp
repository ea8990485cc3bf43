// The processing's hold on its target folder. Another program writing the
// same folder (brinemap-batch, a link puppet, another window on another
// root) would remove this run's temporaries and replace its outputs, and
// this run theirs: whichever comes first writes, the other is refused.
//
// The lock is taken on the supervisor's thread between files, for the
// target of the record the processing reads, so it changes exactly when the
// target the files go to changes; it is let go when processing stops. A
// target not there yet (changed while processing) is made first, then
// held, and only then written. A target that cannot be made, read or entered
// is refused as one another run holds. No open of a folder runs under the
// mutex the window's thread takes, and a refusal asks no one: it is logged,
// saying that processing stopped and why, and the processing stops.

#include "app/CProcessingToolDlg.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "platform/FieldText.h"

#include <QMetaObject>

#include <string>

bool CProcessingToolDlg::HoldProcessingTarget()
{
    const std::string target = FieldText(m_processingConfig.TARGET);
    std::unique_ptr<FolderLock> previous;
    {
        std::lock_guard lock(m_targetLockMutex);
        if (!m_targetWanted)
            return true;
        if (target == m_lockedTarget)
            return !m_targetRefused;
        // Let go first: another spelling of the same folder meets this
        // window's own lock.
        previous = std::move(m_targetLock);
        m_lockedTarget.clear();
        m_targetRefused = false;
    }
    previous.reset();
    if (target.empty())
        return true;
    // Made, then held, then written: no output goes into a folder this
    // window does not hold (a driver may take a folder the moment it is
    // made).
    int madeError = 0;
    CreateDirectoryTree(target, madeError);
    auto fresh = std::make_unique<FolderLock>();
    const FolderLock::Result result = fresh->Acquire(target);
    std::string refusal;
    if (result == FolderLock::Result::Unlockable) {
        if (m_pStatusLog)
            m_pStatusLog->LogLevel(1, "%s", FolderLock::FailedText(target, fresh->Error()).c_str());
    } else if (result != FolderLock::Result::Taken) {
        refusal = fresh->Refusal(target, madeError);
    }
    {
        std::lock_guard lock(m_targetLockMutex);
        if (!m_targetWanted)
            return true; // stopped meanwhile: the new lock goes with this call
        m_lockedTarget = target;
        m_targetRefused = !refusal.empty();
        if (result == FolderLock::Result::Taken)
            m_targetLock = std::move(fresh);
    }
    if (refusal.empty())
        return true;
    // The window stays: its processing stops until the operator starts it
    // again.
    if (m_pStatusLog)
        m_pStatusLog->LogLevel(2, "Processing stopped - %s", refusal.c_str());
    // The window is the context: a call still queued when it goes is dropped.
    QMetaObject::invokeMethod(this, [this] { OnProcessingTargetHeld(); }, Qt::QueuedConnection);
    return false;
}

// At a start: the first turn takes the target's lock.
void CProcessingToolDlg::WantProcessingTarget()
{
    std::lock_guard lock(m_targetLockMutex);
    m_targetWanted = true;
    m_lockedTarget.clear();
    m_targetRefused = false;
}

// After a stop, once the turn has ended.
void CProcessingToolDlg::ReleaseProcessingTarget()
{
    std::unique_ptr<FolderLock> held;
    {
        std::lock_guard lock(m_targetLockMutex);
        m_targetWanted = false;
        held = std::move(m_targetLock);
        m_lockedTarget.clear();
        m_targetRefused = false;
    }
}

// Unless the operator has stopped (and perhaps started again) meanwhile.
void CProcessingToolDlg::OnProcessingTargetHeld()
{
    {
        std::lock_guard lock(m_targetLockMutex);
        if (!m_targetRefused)
            return;
    }
    if (m_bProcessing)
        StopProcessingNow();
}
