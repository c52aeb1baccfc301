/*
 * Lets the user pick a folder in a tree and leaves the result in selectedPath. Showing the dialog
 * selects the home folder, and a change of the current item re-evaluates whether Ok is enabled. Ok
 * then stores the path and tests it for an optical disc before accepting, while the ways of
 * cancelling meet in btnCancelClick, which empties the path.
 */
#include "recorder/Directory.h"

#include <unistd.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>

#include "platform/FileSystemType.h"
#include "recorder/ErrorBox.h"
#include "recorder/QtText.h"
#include "recorder/UserFolders.h"

namespace lumo {

namespace {

constexpr int kDialogWidth = 322;
constexpr int kDialogHeight = 351;

}  // namespace

TfmDirectory::TfmDirectory(QWidget *parent) : QDialog(parent) {
  setObjectName("TfmDirectory");
  setWindowTitle("Browse");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  isOnCdRom_ = [](const QString &path) { return platform::IsOnOpticalDisc(ToStd(path)); };
  // access() asks with the process's real user id and also fails on a file system mounted
  // read-only.
  isWritable_ = [](const QString &path) { return ::access(ToStd(path).c_str(), W_OK) == 0; };

  lbl1 = new QLabel("Please select an output directory:", this);
  lbl1->setObjectName("lbl1");
  lbl1->setGeometry(8, 8, 306, 16);

  model_ = new QFileSystemModel(this);
  model_->setObjectName("FolderModel");
  model_->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
  model_->setReadOnly(true);
  // The tree is not refreshed by itself.
  model_->setOption(QFileSystemModel::DontWatchForChanges);
  model_->setRootPath("/");

  stview_selectdir = new QTreeView(this);
  stview_selectdir->setObjectName("stview_selectdir");
  stview_selectdir->setGeometry(8, 28, 306, 280);
  // Must come before the selection signal is connected, because setModel gives the view a new
  // selection model. No root index is set on the view, so "/" itself shows as an item.
  stview_selectdir->setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) stview_selectdir->hideColumn(column);
  stview_selectdir->header()->hide();
  stview_selectdir->setSortingEnabled(true);
  stview_selectdir->sortByColumn(0, Qt::AscendingOrder);
  stview_selectdir->setSelectionMode(QAbstractItemView::SingleSelection);
  // Clicks, the right button's included, and the keyboard all move the selection.
  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { stview_selectdirClick(); });

  btnOk = new QPushButton("Ok", this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(150, 316, 75, 25);
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(235, 316, 75, 25);
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TfmDirectory::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfmDirectory::FormShow() {
  setFixedSize(kDialogWidth, kDialogHeight);
  // The fixed size has to be set first, as rect() depends on it: 322x351 has its centre at
  // (160,175), so an owner centred at (800,500) puts the dialog's corner at (640,325).
  if (const QWidget *owner = parentWidget()) move(owner->geometry().center() - rect().center());
  SelectFolder(ToQt(HomeFolder()));
}

void TfmDirectory::SelectFolder(const QString &path) {
  const QModelIndex index = model_->index(path);
  stview_selectdir->setCurrentIndex(index);
  if (index.isValid()) stview_selectdir->scrollTo(index);
  // Called directly because currentChanged stays silent when the folder is already current, as
  // when the dialog opens at home again; write access is then tested afresh. A path the model
  // can't find gives an invalid index, which disables Ok.
  stview_selectdirClick();
}

void TfmDirectory::stview_selectdirClick() {
  // The virtual shell items the tree positions stood for do not exist here: any folder that can
  // take a file will do.
  const QModelIndex current = stview_selectdir->currentIndex();
  btnOk->setEnabled(current.isValid() && isWritable_(model_->filePath(current)));
}

void TfmDirectory::btnOkClick() {
  const QModelIndex current = stview_selectdir->currentIndex();
  if (!current.isValid()) return;
  selectedPath = model_->filePath(current);
  if (isOnCdRom_(selectedPath)) {
    // A refused folder must not stay behind as the result; the return below keeps the dialog open
    // for another choice.
    selectedPath.clear();
    QMessageBox box(QMessageBox::Information, ApplicationTitle(),
                    "Output folder cannot be located in CD-ROM.Please select another folder.", QMessageBox::Ok, this);
    box.setObjectName("CdRomRefusal");
    box.exec();
    return;
  }
  accept();
}

void TfmDirectory::btnCancelClick() {
  selectedPath.clear();
  // The base class is named explicitly: a plain reject() would reach the override below, which
  // calls back here without end.
  QDialog::reject();
}

void TfmDirectory::reject() {
  btnCancelClick();
}

}  // namespace lumo
