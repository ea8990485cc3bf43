#pragma once
// The settings dialog under test: an owner that records the window messages
// it receives, a live record at the defaults, the configuration files under
// a temporary root and the access code in a temporary settings file.

#include "app/ConfigDlg.h"
#include "app/ConfigDlgIds.h"
#include "app/DialogBase.h"
#include "app/FactoryAccessCode.h"
#include "app/UiDispatcher.h"
#include "app/WindowMessages.h"
#include "FakeDesktopServices.h"
#include "foundation/ConfigRecord.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class RecordingOwner : public DialogBase {
public:
    RecordingOwner(DesktopServices& services, UiDispatcher& dispatcher) : DialogBase(services, dispatcher)
    {
        for (unsigned message : {WM_CONFIG_APPLIED, WM_STOP_AND_EXIT})
            OnMessage(message, [this, message](uintptr_t, intptr_t) {
                messages.push_back(message);
                return intptr_t{0};
            });
    }
    std::vector<unsigned> messages;
};

class ConfigDlgFixture : public testing::Test {
protected:
    ConfigDlgFixture()
    {
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, live, false);
        dialog = std::make_unique<ConfigDlg>(services, dispatcher, &owner,
                                             std::make_unique<FactoryAccessCode>(settings.File("settings.ini")));
    }

    // The owner's Settings command, with the dialog then active.
    void Open()
    {
        dialog->ShowOrHide(&live);
        ASSERT_TRUE(dialog->isVisible());
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    // A motion record: TQ3 pointing down on a Rovins (mount row 53).
    void SetMotionRecord()
    {
        live.STATIC_PROCESSING = 0;
        live.TQ_TYPE = 4;
        live.DIRECTION_SEL = 3;
        live.INS_TYPE = 2;
        live.MOUNT_SELECTION = 53;
    }
    void WriteFileWithPort(int32_t port)
    {
        ConfigRecord record = live;
        record.CLIENT_UDP_TLM_PORT = port;
        ASSERT_TRUE(ConfigRecord::WriteConfigFile(record));
    }

    // Typing replaces the edit's text; the focus stays in the edit.
    void Type(int id, const std::string& text)
    {
        QWidget* edit = dialog->Control(id);
        edit->setFocus(Qt::MouseFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(edit))
            line->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    // Moves the focus to another control, as a click elsewhere does.
    void Leave(int nextId = ConfigDlgId::kFileTypes) { dialog->Control(nextId)->setFocus(Qt::MouseFocusReason); }
    // A mouse click takes the focus first, as on the desktop.
    void ClickButton(int id)
    {
        QWidget* button = dialog->Control(id);
        button->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A radio or check box clicked (its label may not fill its cell).
    void ClickRadio(int id) { dialog->ControlAs<QAbstractButton>(id)->click(); }

    QAbstractButton* Button(int id) { return dialog->ControlAs<QAbstractButton>(id); }
    bool Checked(int id) { return dialog->IsDlgButtonChecked(id) != 0; }
    bool Enabled(int id) { return dialog->Control(id)->isEnabled(); }
    std::string Text(int id) { return dialog->GetDlgItemText(id); }
    std::string ConfigPath() const { return root.Path() + "/C/KW/CFG/Brinemap.bin"; }
    static bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

    testsupport::ScopedRoot root;
    testsupport::TempDir settings;
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    RecordingOwner owner{services, dispatcher};
    ConfigRecord live;
    std::unique_ptr<ConfigDlg> dialog;
};
