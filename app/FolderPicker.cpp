#include "app/FolderPicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

FolderPicker::FolderPicker(QWidget* owner, const QString& title, const QString& initial, bool newFolders)
    : QDialog(owner)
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
    if (newFolders) {
        QPushButton* make = buttons->addButton(tr("Make New Folder"), QDialogButtonBox::ActionRole);
        make->setAutoDefault(false);
        connect(make, &QPushButton::clicked, this, &FolderPicker::MakeNewFolder);
    }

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

// A new folder in the folder the field names (else the tree's), under the
// name the operator gives ("New Folder", "New Folder (2)", ... offered);
// the field then names it. A name is one folder's: no separator, not "."
// or "..".
void FolderPicker::MakeNewFolder()
{
    QString parent = FieldFolder();
    if (parent.isEmpty() || !QFileInfo(parent).isDir())
        parent = m_tree->currentIndex().isValid() ? m_model.filePath(m_tree->currentIndex()) : QString();
    if (parent.isEmpty()) {
        QApplication::beep();
        return;
    }
    QString offered = tr("New Folder");
    for (int n = 2; QFileInfo::exists(QDir(parent).filePath(offered)); ++n)
        offered = tr("New Folder (%1)").arg(n);
    bool given = false;
    const QString name = QInputDialog::getText(this, tr("Make New Folder"), tr("New folder in %1:").arg(parent),
                                               QLineEdit::Normal, offered, &given);
    if (!given)
        return;
    if (name.isEmpty() || name.contains('/') || name == "." || name == ".." || !QDir(parent).mkdir(name)) {
        QApplication::beep();
        return;
    }
    m_field->setText(QDir(parent).filePath(name));
}
