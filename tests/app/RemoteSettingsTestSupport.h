/*
 * A fixture over the main window for tests of its remote settings dialog. Each helper reaches the
 * dialog through the window's RemoteDialog() and addresses a control by its id, as a QLineEdit or
 * QAbstractButton. ClickRemoteSettings presses the main window's button for the dialog. ReadRecord
 * turns a saved settings file back into a ConfigRecord.
 */
#pragma once
// The main window with its remote settings dialog, for the dialog's tests.

#include "MainWindowTestSupport.h"

#include "app/CProcessingToolDlg2.h"
#include "app/MainWindowIds.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class RemoteSettingsTest : public MainWindowTest {
protected:
    void ClickRemoteSettings() { window->ControlAs<QPushButton>(MainWindowId::kRemoteSettings)->click(); }
    CProcessingToolDlg2& Dialog() { return *window->RemoteDialog(); }
    std::string DialogShown(int id) { return Dialog().ControlAs<QLineEdit>(id)->text().toStdString(); }
    bool DialogChecked(int id) { return Dialog().ControlAs<QAbstractButton>(id)->isChecked(); }
    void ClickInDialog(int id) { Dialog().ControlAs<QAbstractButton>(id)->click(); }
    // The text is set directly rather than typed key by key; LeaveDialogEdit then sends the
    // focus-out a Tab away would, so whatever the dialog does on leaving an edit runs.
    void TypeInDialog(int id, const char* text) { Dialog().ControlAs<QLineEdit>(id)->setText(QString::fromUtf8(text)); }
    void LeaveDialogEdit(int id)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(Dialog().Control(id), &out);
    }

    // The record a file holds, parsed; false when the file is not a whole one.
    static bool ReadRecord(const std::string& path, ConfigRecord& record)
    {
        std::ifstream in(path, std::ios::binary);
        // The whole file is read, so a missing file gives zero bytes and is refused like a short
        // one; a file one byte off the image size returns false and leaves the record untouched.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() != sizeof(ConfigRecord::Image))
            return false;
        record.Parse(bytes.data());
        return true;
    }
};
