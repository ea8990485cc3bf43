#pragma once
// The dialog base of the desktop windows: the small part of a dialog
// framework the windows are written against, over QDialog.
//
// - Controls carry their numeric id as the object name "IDC_<id>" and are
//   found by it.
// - Data exchange binds values to controls in order; UpdateData moves all of
//   them to the screen or back. A widget is written only when its text
//   differs, and an edit keeps its caret, so a refresh never disturbs typing.
// - Notifications by control id: text changes (also on programmatic sets,
//   which the handlers expect), focus in and out (from an event filter, so
//   every focus change counts, not only edits that changed; a context menu
//   or the menu bar only borrows the focus), clicks and combo selections.
// - Timers by id, reaching OnTimer; key presses reach PreTranslateKey before
//   the focused control; Escape and the close box reach OnCancel.
// - Window messages: a handler per message, reached through SendMessage from
//   any thread (the UiDispatcher's blocking send). The owner shuts the
//   dispatcher down before it destroys a dialog, so no sender still waits
//   on a window that is gone.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class DesktopServices;
class QKeyEvent;
class UiDispatcher;

class DialogBase : public QDialog {
    Q_OBJECT

public:
    enum class Notify { Change, SetFocus, KillFocus, Clicked, SelChange };
    using Handler = std::function<void()>;
    using MessageHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

    DialogBase(DesktopServices& services, UiDispatcher& dispatcher, QWidget* parent = nullptr);
    ~DialogBase() override;

    static QString ControlName(int id);

    // Names the widget after its id and wires its notifications and the
    // keyboard filter. The widget's parent must already be this dialog (or
    // one of its children). Ids are this dialog's own: a dialog owned by
    // this one may use the same ids for its controls.
    void AddControl(int id, QWidget* widget);
    QWidget* Control(int id) const;
    template <class T> T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }
    // The id of a control, 0 for any other widget.
    static int ControlId(const QObject* widget);

    void OnNotify(Notify code, int id, Handler handler);
    void OnMessage(unsigned message, MessageHandler handler);

    // Data exchange. Texts go to edits, labels, buttons and editable combos;
    // checks are 0, 1 or 2 (partly checked); a combo index is -1 for none.
    void BindText(int id, std::string& value);
    void BindCheck(int id, int& value);
    void BindComboIndex(int id, int& value);
    // true: controls to values; false: values to controls.
    bool UpdateData(bool saveAndValidate = true);

    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    int IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, int state);
    void EnableControl(int id, bool enable);
    void ShowControl(int id, bool show);
    void FocusControl(int id);
    void SetCaretToEnd(int id);
    int FocusedControlId() const;
    // In a focus handler: the focus moved because this window lost the
    // keyboard to another window (or went off screen), not from one control
    // to another within it.
    bool FocusWentWithTheWindow() const { return m_focusReason == Qt::ActiveWindowFocusReason; }
    // What Tab does: the focus moves to the next control.
    void FocusNextControl();

    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);

    // Blocking on any thread but the UI thread; 0 for a message without a
    // handler or when the program is shutting down.
    intptr_t SendMessage(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    bool PostMessage(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);

    // Ends a modal run (exec returns the result) or hides a modeless dialog.
    void EndDialog(int result);

    DesktopServices& Services() const { return m_services; }
    UiDispatcher& Dispatcher() const { return m_dispatcher; }

    void accept() override;
    void reject() override;

protected:
    // Default: EndDialog(IDOK) / EndDialog(IDCANCEL).
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnTimer(int id);
    // A key press on its way to the focused control; true consumes it.
    virtual bool PreTranslateKey(QKeyEvent& key);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Binding {
        enum class Kind { Text, Check, ComboIndex } kind;
        int id;
        void* value;
    };

    void WireSignals(int id, QWidget* widget);
    void FilterWidgetTree(QWidget* widget);
    bool InThisWindow(const QObject* object) const;
    void Dispatch(Notify code, int id);
    void Exchange(const Binding& binding, bool save);

    DesktopServices& m_services;
    UiDispatcher& m_dispatcher;
    std::map<std::pair<Notify, int>, Handler> m_handlers;
    std::map<unsigned, MessageHandler> m_messages;
    std::vector<Binding> m_bindings;
    std::map<int, QPointer<QWidget>> m_controls;
    std::map<int, int> m_timers; // Qt timer id -> our id
    Qt::FocusReason m_focusReason = Qt::OtherFocusReason; // of the focus change being handled
};
