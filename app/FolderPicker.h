#pragma once
// The folder picker: a tree of the file system's folders above a field with
// the chosen folder's path, OK and Cancel, and on request "Make New Folder".
//
// The field belongs to the operator: nothing in the dialog rewrites what is
// typed there. The tree follows a typed path to the folder it names, and
// writes a folder's path into the field only when the operator moves in the
// tree itself (the tree holds the dialog's focus). Qt's own file dialog
// decides this by whether the field has the application's focus, and writes
// its selected names over the typed text whenever a key reaches the field
// while the window is briefly counted inactive, as happens on a busy desktop.

#include <QDialog>
#include <QFileSystemModel>
#include <QString>

class QLineEdit;
class QModelIndex;
class QTreeView;

class FolderPicker : public QDialog {
    Q_OBJECT
public:
    // Opened on 'initial' (selected in the tree and shown in the field) when
    // it names a folder; may be empty.
    FolderPicker(QWidget* owner, const QString& title, const QString& initial, bool newFolders = false);

    // The chosen folder, absolute and clean, once the dialog is accepted.
    const QString& Chosen() const { return m_chosen; }

    // OK takes the field's folder; a path that names no folder keeps the
    // picker open with a beep, as the shell's folder browser does.
    void accept() override;

    QLineEdit* Field() const { return m_field; }
    QTreeView* Tree() const { return m_tree; }
    // The folder the field names: absolute paths as typed, relative ones
    // below the folder the picker opened on (the home folder without one).
    QString FieldFolder() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FollowField();
    void TakeTreeMove(const QModelIndex& current);
    void MakeNewFolder();

    QFileSystemModel m_model;
    QTreeView* m_tree = nullptr;
    QLineEdit* m_field = nullptr;
    QString m_base;
    QString m_chosen;
};
