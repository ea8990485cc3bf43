#include "app/FolderPicker.h"

#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeyEvent>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

FolderPicker::FolderPicker(QWidget* owner, const QString& title, const QString& initial) : QDialog(owner)
{
    setWindowTitle(title);
    m_model.setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model.setReadOnly(true);
    m_model.setRootPath(QDir::rootPath());

    m_tree = new QTreeView(this);
    m_tree->setObjectName("folderTree");
    m_tree->setModel(&m_model);
    m_tree->setHeaderHidden(true);
    for (int column = 1; column < m_model.columnCount(); ++column)
        m_tree->hideColumn(column);

    m_field = new QLineEdit(this);
    m_field->setObjectName("folderEdit");
    auto* completer = new QCompleter(&m_model, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    m_field->setCompleter(completer);
    completer->popup()->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &FolderPicker::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FolderPicker::reject);

    auto* fieldRow = new QFormLayout;
    fieldRow->addRow(tr("Folder:"), m_field);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addLayout(fieldRow);
    layout->addWidget(buttons);
    resize(560, 460);

    const QFileInfo opened(initial);
    m_base = !initial.isEmpty() && opened.isDir() ? QDir::cleanPath(opened.absoluteFilePath()) : QDir::homePath();
    connect(m_field, &QLineEdit::textChanged, this, &FolderPicker::FollowField);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &FolderPicker::TakeTreeMove);
    if (!initial.isEmpty() && opened.isDir())
        m_field->setText(m_base);
    m_field->setFocus();
}

QString FolderPicker::FieldFolder() const
{
    const QString text = m_field->text();
    if (text.isEmpty())
        return QString();
    return QDir::cleanPath(QDir(m_base).absoluteFilePath(text));
}

void FolderPicker::accept()
{
    const QString folder = FieldFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        QApplication::beep();
        return;
    }
    m_chosen = folder;
    QDialog::accept();
}

// The tree shows the folder typed so far, once it is one; the field is left
// as it is.
void FolderPicker::FollowField()
{
    const QString folder = FieldFolder();
    if (folder.isEmpty())
        return;
    const QModelIndex index = m_model.index(folder);
    if (!index.isValid() || !m_model.isDir(index) || index == m_tree->currentIndex())
        return;
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
}

// Only the operator's own moves in the tree reach the field: a move the
// tree makes while following the field, or because a folder beside it came
// or went, is not one.
void FolderPicker::TakeTreeMove(const QModelIndex& current)
{
    if (!current.isValid() || focusWidget() != m_tree)
        return;
    m_field->setText(m_model.filePath(current));
}

// Return while the completion list is open and none of its entries is
// chosen means the typed path: the list alone would only close and keep the
// key, so the first Return would not answer the picker.
bool FolderPicker::eventFilter(QObject* watched, QEvent* event)
{
    QAbstractItemView* list = m_field->completer()->popup();
    if (watched == list && event->type() == QEvent::KeyPress && !list->currentIndex().isValid()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            list->hide();
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
