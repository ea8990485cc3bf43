/*
 * Builds a text map of each exposed top-level window and its visible, keyed controls, and writes
 * it to the path given on the command line. A timer started in the constructor calls Write every
 * 50 ms. Write rebuilds the text through Describe, DescribeWindow, KeyOf, Flags and Shown, and
 * writes the file only when the text differs from the last text written in full.
 */
#include "app/DesktopControlMap.h"

#include "platform/OutputFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <optional>

namespace {

constexpr int kRefreshMs = 50;

QString Line(const QString& title, const QString& key, const QRect& rect, const QString& flags,
             const std::optional<QString>& shown = std::nullopt)
{
    // arg(title, key) fills %1 and %2, and each later arg fills the lowest marker left, %3 to %7
    // in column order; the optional text becomes an eighth column.
    QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                       .arg(title, key)
                       .arg(rect.x())
                       .arg(rect.y())
                       .arg(rect.width())
                       .arg(rect.height())
                       .arg(flags);
    if (shown)
        line += '\t' + *shown;
    return line + '\n';
}

// One line text: tabs and line breaks would break the map's lines.
QString Flat(QString text)
{
    text.replace('\t', ' ');
    text.replace('\n', ' ');
    return text;
}

QString Flags(const QWidget& widget)
{
    QString flags = widget.isEnabled() ? "enabled" : "disabled";
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget); button && button->isChecked())
        flags += " checked";
    if (QApplication::focusWidget() == &widget)
        flags += " focus";
    return flags;
}

// What a text field shows, as an operator reads it (a code field shows its
// mask); nothing for other controls.
std::optional<QString> Shown(const QWidget& widget)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(&widget))
        return Flat(edit->displayText());
    return std::nullopt;
}

QString KeyOf(const QWidget& widget)
{
    // Names starting with "qt_" are Qt's internal names and are skipped. A button's '&' markers
    // are removed, so "&Start" keys as "button:Start". A label counts only if it carries Qt's
    // message box name inside a QMessageBox window; any other control gets an empty key and is
    // left out.
    if (!widget.objectName().isEmpty() && !widget.objectName().startsWith("qt_"))
        return widget.objectName();
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->text().isEmpty())
        return "button:" + Flat(button->text()).remove('&');
    if (auto* label = qobject_cast<const QLabel*>(&widget);
        label && qobject_cast<const QMessageBox*>(widget.window()) && label->objectName() == "qt_msgbox_label")
        return "message:" + Flat(label->text());
    return QString();
}

QString DescribeWindow(QWidget& window)
{
    const QString title = Flat(window.windowTitle());
    QString flags = Flags(window);
    if (QApplication::activeWindow() == &window)
        flags += " active";
    QString text = Line(title, "window", window.frameGeometry(), flags);
    // findChildren also returns controls of nested windows; the window() test keeps only this
    // window's own controls, and isVisibleTo drops those hidden directly or through an ancestor.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() != &window || !widget->isVisibleTo(&window))
            continue;
        // The control's top-left corner is mapped to screen coordinates, so every rectangle in the
        // map is in screen pixels.
        const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        if (const QString key = KeyOf(*widget); !key.isEmpty())
            text += Line(title, key, rect, Flags(*widget), Shown(*widget));
        // Menu bar entries are actions, not widgets, so each named action gets its own line with
        // its place on the bar and an enabled or disabled flag only.
        if (auto* bar = qobject_cast<QMenuBar*>(widget))
            for (QAction* action : bar->actions())
                if (!action->objectName().isEmpty())
                    text += Line(title, action->objectName(),
                                 QRect(bar->mapToGlobal(bar->actionGeometry(action).topLeft()),
                                       bar->actionGeometry(action).size()),
                                 action->isEnabled() ? "enabled" : "disabled");
    }
    return text;
}

} // namespace

std::unique_ptr<DesktopControlMap> DesktopControlMap::FromArguments(int argc, char** argv)
{
    // The first "--control-map" that has a value after it wins; a trailing one with no file name
    // is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--control-map") == 0)
            return std::make_unique<DesktopControlMap>(QString::fromLocal8Bit(argv[i + 1]));
    return nullptr;
}

// The timer's parent is the map, so it is destroyed along with the map.
DesktopControlMap::DesktopControlMap(QString path) : m_path(std::move(path)), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, [this] { Write(); });
    m_timer->start(kRefreshMs);
}

QString DesktopControlMap::Describe()
{
    QString text;
    // A window shown but not yet exposed on the display does not take input
    // yet: a click aimed at it would be lost.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowHandle() != nullptr && window->windowHandle()->isExposed())
            text += DescribeWindow(*window);
    return text;
}

// Written as every output is (OutputFile): whatever stands at the temporary
// name (a link another user planted there) is replaced, never followed.
void DesktopControlMap::Write()
{
    const QString text = Describe();
    // m_written changes only after a full Commit, so a failed write is tried again on a later tick
    // even when the text stays the same.
    if (text == m_written)
        return;
    OutputFile file;
    const QByteArray bytes = text.toUtf8();
    if (file.Open(m_path.toLocal8Bit().toStdString()) &&
        file.Write(bytes.constData(), static_cast<size_t>(bytes.size())) && file.Commit())
        m_written = text;
}
