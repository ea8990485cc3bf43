/*
 * Gives the desktop windows a small dialog framework over QDialog. AddControl names each widget
 * "IDC_<id>", keeps it in a map by id and wires its signals, while an event filter on every widget
 * of this window feeds focus and key events. Signals and focus changes end in Dispatch, which
 * looks up the handler stored by OnNotify under the pair of notification and id. UpdateData walks
 * the bindings in the order they were made and moves each value through the same text and check
 * accessors the windows call directly. Timers go from Qt's ids to the dialog's own ids, and
 * messages run their handlers either through the dispatcher's send or later on the event loop.
 */
#include "app/DialogBase.h"

#include "app/ByteText.h"
#include "app/DesktopServices.h"
#include "app/UiDispatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QTimerEvent>

#include <algorithm>

namespace {

// ControlId skips this prefix by its size less the terminator, so "IDC_1042" gives 1042.
const char kIdPrefix[] = "IDC_";

// Byte texts both ways: a folder name that is not UTF-8 survives a trip
// through a widget.
QString Q(const std::string& text) { return ByteText::ToQString(text); }

// Writes a text only when it differs; an edit keeps its caret where it was.
void WriteText(QWidget* widget, const QString& text)
{
    // A write of the same text returns at once, so no textChanged handler runs. The caret is
    // clamped to the new length: a caret at 7 in a text that becomes "abc" lands at 3.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (edit->text() == text)
            return;
        const int caret = edit->cursorPosition();
        edit->setText(text);
        edit->setCursorPosition(std::min(caret, static_cast<int>(text.size())));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text() != text)
            label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->text() != text)
            button->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A combo that is not editable is left alone, and so is any widget type not listed here.
        if (combo->isEditable() && combo->currentText() != text)
            combo->setEditText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        if (group->title() != text)
            group->setTitle(text);
    }
}

// A null widget or a type not listed reads as an empty text; a combo reads its current text
// whether it is editable or not.
QString ReadText(const QWidget* widget)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    return QString();
}

} // namespace

DialogBase::DialogBase(DesktopServices& services, UiDispatcher& dispatcher, QWidget* parent)
    : QDialog(parent), m_services(services), m_dispatcher(dispatcher)
{
    // Filtering the dialog itself lets a key press with no focus widget reach PreTranslateKey,
    // because eventFilter then accepts the dialog as the first receiver.
    installEventFilter(this);
}

DialogBase::~DialogBase() = default;

QString DialogBase::ControlName(int id) { return QString(kIdPrefix) + QString::number(id); }

int DialogBase::ControlId(const QObject* widget)
{
    if (!widget)
        return 0;
    const QString name = widget->objectName();
    // A widget without the prefix, or a suffix that is not a number, gives 0, the same as "IDC_0",
    // so id 0 never counts as a control.
    if (!name.startsWith(kIdPrefix))
        return 0;
    bool ok = false;
    const int id = name.mid(static_cast<int>(sizeof kIdPrefix) - 1).toInt(&ok);
    return ok ? id : 0;
}

void DialogBase::AddControl(int id, QWidget* widget)
{
    widget->setObjectName(ControlName(id));
    m_controls[id] = widget;
    WireSignals(id, widget);
    // This covers only the widgets that exist now; widgets created later are picked up when the
    // dialog is shown.
    FilterWidgetTree(widget);
}

QWidget* DialogBase::Control(int id) const
{
    auto it = m_controls.find(id);
    // The QPointer turns into null once the widget is destroyed, so a deleted control reads as
    // absent.
    return it == m_controls.end() ? nullptr : it->second.data();
}

// Widgets of a dialog that this one owns belong to that dialog's window and
// to its handlers, not to ours.
bool DialogBase::InThisWindow(const QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->window() == this;
}

void DialogBase::WireSignals(int id, QWidget* widget)
{
    // Labels and group boxes get no notification. A check box is a QAbstractButton, so it reports
    // Clicked.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        connect(edit, &QLineEdit::textChanged, this, [this, id] { Dispatch(Notify::Change, id); });
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        connect(button, &QAbstractButton::clicked, this, [this, id] { Dispatch(Notify::Clicked, id); });
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        connect(combo, &QComboBox::activated, this, [this, id] { Dispatch(Notify::SelChange, id); });
}

// Key presses are taken from whichever widget has the focus, including the
// inner parts of composite controls.
void DialogBase::FilterWidgetTree(QWidget* widget)
{
    // A widget whose window is not this dialog, such as one inside a separate dialog owned by it,
    // is left to that window.
    if (InThisWindow(widget))
        widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (InThisWindow(child))
            child->installEventFilter(this);
}

void DialogBase::showEvent(QShowEvent* event)
{
    // This runs before the base class shows the dialog, so inner widgets that a control created
    // after AddControl are filtered before the first key can arrive.
    FilterWidgetTree(this);
    QDialog::showEvent(event);
}

// A second registration for the same pair replaces the first.
void DialogBase::OnNotify(Notify code, int id, Handler handler) { m_handlers[{code, id}] = std::move(handler); }

void DialogBase::OnMessage(unsigned message, MessageHandler handler) { m_messages[message] = std::move(handler); }

void DialogBase::Dispatch(Notify code, int id)
{
    auto it = m_handlers.find({code, id});
    // A pair with no handler, or an empty one, is ignored.
    if (it != m_handlers.end() && it->second)
        it->second();
}

bool DialogBase::eventFilter(QObject* watched, QEvent* event)
{
    if (!InThisWindow(watched))
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A key the focused control ignores travels on to its parents; only
        // its first receiver, the focused widget, translates it.
        QWidget* focus = QApplication::focusWidget();
        // With the focus in an edit, the edit sees the key first and its parents see it again as
        // it propagates, so only the edit translates it.
        const bool first = watched == focus || (focus == nullptr && watched == this);
        if (first && PreTranslateKey(*static_cast<QKeyEvent*>(event)))
            return true;
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // A context menu or the menu bar borrows the focus without the
        // control losing it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason)
            break;
        // Comparing the stored widget with the watched one leaves out inner parts of composite
        // controls, even when their name matches.
        const int id = ControlId(watched);
        if (id != 0 && watched != this && Control(id) == watched) {
            // The reason is stored before the handler runs so FocusWentWithTheWindow can read it,
            // and it stays until the next focus change.
            m_focusReason = reason;
            Dispatch(event->type() == QEvent::FocusIn ? Notify::SetFocus : Notify::KillFocus, id);
        }
        break;
    }
    default:
        break;
    }
    // Apart from a key that PreTranslateKey consumed, every event goes on to its receiver.
    return QDialog::eventFilter(watched, event);
}

bool DialogBase::PreTranslateKey(QKeyEvent&) { return false; }

void DialogBase::BindText(int id, std::string& value) { m_bindings.push_back({Binding::Kind::Text, id, &value}); }

void DialogBase::BindCheck(int id, int& value) { m_bindings.push_back({Binding::Kind::Check, id, &value}); }

void DialogBase::BindComboIndex(int id, int& value)
{
    m_bindings.push_back({Binding::Kind::ComboIndex, id, &value});
}

bool DialogBase::UpdateData(bool saveAndValidate)
{
    // Bindings run in the order they were made. No value is validated, so the result is always
    // true.
    for (const Binding& binding : m_bindings)
        Exchange(binding, saveAndValidate);
    return true;
}

void DialogBase::Exchange(const Binding& binding, bool save)
{
    switch (binding.kind) {
    case Binding::Kind::Text: {
        // When the control is missing, saving stores an empty text because ReadText gives one,
        // while loading writes nothing.
        auto& text = *static_cast<std::string*>(binding.value);
        if (save)
            text = GetDlgItemText(binding.id);
        else
            SetDlgItemText(binding.id, text);
        break;
    }
    case Binding::Kind::Check: {
        auto& state = *static_cast<int*>(binding.value);
        // When the control is missing, saving stores 0.
        if (save)
            state = IsDlgButtonChecked(binding.id);
        else
            CheckDlgButton(binding.id, state);
        break;
    }
    case Binding::Kind::ComboIndex: {
        auto* combo = ControlAs<QComboBox>(binding.id);
        auto& index = *static_cast<int*>(binding.value);
        // When the combo is missing, the value stays as it is in both directions.
        if (!combo)
            break;
        if (save)
            index = combo->currentIndex();
        else if (combo->currentIndex() != index)
            combo->setCurrentIndex(index);
        break;
    }
    }
}

// The text goes through ByteText in both directions, so bytes that are not UTF-8 come back
// unchanged.
std::string DialogBase::GetDlgItemText(int id) const { return ByteText::FromQString(ReadText(Control(id))); }

void DialogBase::SetDlgItemText(int id, const std::string& text) { WriteText(Control(id), Q(text)); }

int DialogBase::IsDlgButtonChecked(int id) const
{
    if (auto* check = ControlAs<QCheckBox>(id))
        return check->checkState() == Qt::Checked ? 1 : check->checkState() == Qt::PartiallyChecked ? 2 : 0;
    auto* button = ControlAs<QAbstractButton>(id);
    return button && button->isChecked() ? 1 : 0;
}

void DialogBase::CheckDlgButton(int id, int state)
{
    if (auto* check = ControlAs<QCheckBox>(id)) {
        // Only 1 and 2 are special; any other state, such as 5, unchecks the box.
        const Qt::CheckState wanted = state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
        // Making the box tristate first allows the partly checked state to be set.
        if (state == 2)
            check->setTristate(true);
        if (check->checkState() != wanted)
            check->setCheckState(wanted);
        return;
    }
    // For other buttons any state other than 0 means checked.
    if (auto* button = ControlAs<QAbstractButton>(id); button && button->isChecked() != (state != 0))
        button->setChecked(state != 0);
}

void DialogBase::EnableControl(int id, bool enable)
{
    if (QWidget* widget = Control(id))
        widget->setEnabled(enable);
}

void DialogBase::ShowControl(int id, bool show)
{
    if (QWidget* widget = Control(id))
        widget->setVisible(show);
}

void DialogBase::FocusControl(int id)
{
    if (QWidget* widget = Control(id))
        widget->setFocus(Qt::OtherFocusReason);
}

void DialogBase::SetCaretToEnd(int id)
{
    if (auto* edit = ControlAs<QLineEdit>(id))
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
}

int DialogBase::FocusedControlId() const
{
    // The focus may sit on an inner part of a control: walk up to the control.
    for (QWidget* widget = QApplication::focusWidget(); widget && widget != this; widget = widget->parentWidget())
        if (int id = ControlId(widget); id != 0 && Control(id) == widget)
            return id;
    return 0;
}

void DialogBase::FocusNextControl() { focusNextChild(); }

void DialogBase::SetTimer(int id, int milliseconds)
{
    // Killing the timer first keeps at most one Qt timer per id, so SetTimer restarts a running
    // one. If startTimer returns 0, nothing is recorded.
    KillTimer(id);
    const int timer = startTimer(milliseconds);
    if (timer != 0)
        m_timers[timer] = id;
}

void DialogBase::KillTimer(int id)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second == id) {
            killTimer(it->first);
            m_timers.erase(it);
            return;
        }
    }
}

// A timer id that is not in the map, one this class did not start, goes to the base class.
void DialogBase::timerEvent(QTimerEvent* event)
{
    auto it = m_timers.find(event->timerId());
    if (it == m_timers.end()) {
        QDialog::timerEvent(event);
        return;
    }
    OnTimer(it->second);
}

void DialogBase::OnTimer(int) {}

intptr_t DialogBase::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    // The lambda captures result by reference; this holds because Send waits for the lambda to
    // finish. The result stays 0 if the lambda does not run or the message has no handler.
    intptr_t result = 0;
    m_dispatcher.Send([&] {
        auto it = m_messages.find(message);
        if (it != m_messages.end() && it->second)
            result = it->second(wParam, lParam);
    });
    return result;
}

bool DialogBase::PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    // Returns false when the dispatcher is shut down, otherwise whether the call could be queued.
    if (m_dispatcher.IsShutDown())
        return false;
    // The dialog is the context: a message still queued when it is destroyed
    // is dropped with it.
    return QMetaObject::invokeMethod(
        this,
        [this, message, wParam, lParam] {
            auto it = m_messages.find(message);
            // The shutdown is checked again at delivery, because it can come between the post and
            // the delivery. The handler's return value is dropped.
            if (!m_dispatcher.IsShutDown() && it != m_messages.end() && it->second)
                it->second(wParam, lParam);
        },
        Qt::QueuedConnection);
}

void DialogBase::EndDialog(int result) { QDialog::done(result); }

// OK and Escape pass through the virtual OnOK and OnCancel, so a window can override them and keep
// the dialog open.
void DialogBase::accept() { OnOK(); }

void DialogBase::reject() { OnCancel(); }

void DialogBase::OnOK() { EndDialog(IDOK); }

void DialogBase::OnCancel() { EndDialog(IDCANCEL); }
