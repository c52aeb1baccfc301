#pragma once
// TfmDirectory, the output folder dialog: a tree of the file system's folders in which the user
// picks the folder recordings go to. Main thread only.
//
// The tree shows the file system's root "/" as its only top item, folders only, and opens at the
// home folder. Ok is enabled only for a folder the program may write to, and folders on an optical
// disc are refused, since nothing can be recorded onto them.

#include <QDialog>
#include <QString>
#include <functional>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace lumo {

class TfmDirectory : public QDialog {
  Q_OBJECT
 public:
  explicit TfmDirectory(QWidget *parent = nullptr);

  QLabel *lbl1 = nullptr;
  QTreeView *stview_selectdir = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;

  // The folder chosen with Ok; empty after Cancel, the close box or a refused choice.
  QString selectedPath;

  // Tells whether a folder lies on a CD-ROM (the file system's type unless replaced).
  void SetCdRomCheck(std::function<bool(const QString &)> check) { isOnCdRom_ = std::move(check); }
  // Tells whether a file can be created in a folder (the file system's answer unless replaced).
  void SetWritableCheck(std::function<bool(const QString &)> check) { isWritable_ = std::move(check); }

  // Makes path the tree's selected folder, with its parents expanded, and updates Ok.
  void SelectFolder(const QString &path);
  QFileSystemModel *FolderModel() const { return model_; }

  // The close box and Escape: nothing is chosen.
  void reject() override;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void FormShow();
  void stview_selectdirClick();
  void btnOkClick();
  void btnCancelClick();

  QFileSystemModel *model_ = nullptr;
  std::function<bool(const QString &)> isOnCdRom_;
  std::function<bool(const QString &)> isWritable_;
};

}  // namespace lumo
