// The four pages of the main window: Settings, Capture Settings, Watermark and About.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "recorder/MainWindow.h"
#include "recorder/MainWindowWidgets.h"
#include "recorder/QtText.h"
#include "recorder/WebAddresses.h"

namespace lumo {

namespace {

constexpr int kRowHeight = 22;

QComboBox *DropDownList(QWidget *parent, const char *name, const QRect &bounds) {
  auto *combo = Place<QComboBox>(parent, name, bounds);
  combo->setEditable(false);
  return combo;
}

QToolButton *ShareButton(QWidget *parent, const char *name, const char *hint, const char *picture, int index) {
  constexpr int size = 30, left = 52, top = 150, step = 36;
  auto *button = Place<QToolButton>(parent, name, QRect(left + index * step, top, size, size));
  button->setToolTip(hint);
  button->setIcon(QIcon(QString(":/share/%1.png").arg(picture)));
  button->setIconSize(QSize(24, 24));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

void TfrmMain::CreateSettingsTab(QWidget *page) {
  grpScreenRegion = Place<QGroupBox>(page, "grpScreenRegion", QRect(4, 2, 407, 74));
  grpScreenRegion->setTitle("Screen Region");
  Place<QLabel>(grpScreenRegion, "lblPreset", "Preset:", QRect(8, 21, 40, 16));
  cmbPreset = DropDownList(grpScreenRegion, "cmbPreset", QRect(50, 18, 96, kRowHeight));
  btnSelect = Place<QPushButton>(grpScreenRegion, "btnSelect", "Select Region", QRect(150, 18, 84, kRowHeight));
  btnShow = Place<QPushButton>(grpScreenRegion, "btnShow", "Show Region", QRect(238, 18, 80, kRowHeight));
  btnClose = Place<QPushButton>(grpScreenRegion, "btnClose", "Close Region", QRect(322, 18, 80, kRowHeight));
  Place<QLabel>(grpScreenRegion, "lblLeft", "Left:", QRect(8, 49, 30, 16));
  edtLeft = Place<QLineEdit>(grpScreenRegion, "edtLeft", "10", QRect(40, 46, 52, kRowHeight));
  Place<QLabel>(grpScreenRegion, "lblTop", "Top:", QRect(104, 49, 28, 16));
  edtTop = Place<QLineEdit>(grpScreenRegion, "edtTop", "10", QRect(134, 46, 52, kRowHeight));
  Place<QLabel>(grpScreenRegion, "lblWidth", "Width:", QRect(198, 49, 38, 16));
  edtW = Place<QLineEdit>(grpScreenRegion, "edtW", "320", QRect(238, 46, 52, kRowHeight));
  Place<QLabel>(grpScreenRegion, "lblHeight", "Height:", QRect(302, 49, 42, 16));
  edtH = Place<QLineEdit>(grpScreenRegion, "edtH", "240", QRect(346, 46, 52, kRowHeight));

  Place<QLabel>(page, "lblOutputDir", "Output Directory:", QRect(6, 85, 96, 16));
  edtDir = Place<QLineEdit>(page, "edtDir", QRect(104, 82, 196, kRowHeight));
  edtDir->setEnabled(false);
  btnBrowse = Place<QPushButton>(page, "btnBrowse", "Browse", QRect(304, 82, 54, kRowHeight));
  btnOpen = Place<QPushButton>(page, "btnOpen", "Open", QRect(360, 82, 51, kRowHeight));

  grpvideo = Place<QGroupBox>(page, "grpvideo", QRect(4, 108, 206, 116));
  grpvideo->setTitle("Video Option");
  Place<QLabel>(grpvideo, "lblFormat", "Output format:", QRect(8, 27, 90, 16));
  cmbFormat = DropDownList(grpvideo, "cmbFormat", QRect(106, 24, 92, kRowHeight));
  Place<QLabel>(grpvideo, "lblFrameRate", "FrameRate(FPS):", QRect(8, 55, 90, 16));
  cmbFrameRate = DropDownList(grpvideo, "cmbFrameRate", QRect(106, 52, 92, kRowHeight));
  Place<QLabel>(grpvideo, "lblQuality", "Quality:", QRect(8, 83, 46, 16));
  cmbQuality = DropDownList(grpvideo, "cmbQuality", QRect(56, 80, 142, kRowHeight));
  lblBitRate = Place<QLabel>(grpvideo, "lblBitRate", "Video BitRate(kbps):", QRect(8, 111, 100, 16));
  cmbBitRate = DropDownList(grpvideo, "cmbBitRate", QRect(110, 108, 88, kRowHeight));
  // The bit rate is kept for the settings file only; the quality level governs the encoder.
  lblBitRate->setVisible(false);
  cmbBitRate->setVisible(false);

  grpaudio = Place<QGroupBox>(page, "grpaudio", QRect(214, 108, 197, 116));
  grpaudio->setTitle("Audio Option");
  chk_audio = Place<QCheckBox>(grpaudio, "chk_audio", "Record with audio", QRect(8, 24, 180, 18));
  Place<QLabel>(grpaudio, "lblSampleRate", "Sample Rate(Hz):", QRect(8, 55, 98, 16));
  cmbSampleRate = DropDownList(grpaudio, "cmbSampleRate", QRect(108, 52, 82, kRowHeight));
  Place<QLabel>(grpaudio, "lblChannel", "Channel:", QRect(8, 83, 50, 16));
  rdoStereo = Place<QRadioButton>(grpaudio, "rdoStereo", "Stereo", QRect(60, 82, 64, 18));
  rdoMono = Place<QRadioButton>(grpaudio, "rdoMono", "Mono", QRect(128, 82, 60, 18));
  chk_audio->setChecked(true);
  rdoStereo->setChecked(true);
}

void TfrmMain::CreateCaptureTab(QWidget *page) {
  chkMouse = Place<QCheckBox>(page, "chkMouse", "Doesn't capture the mouse.", QRect(12, 14, 390, 18));
  chkLength = Place<QCheckBox>(page, "chkLength", "Record length", QRect(12, 44, 110, 18));
  edtLength = Place<QLineEdit>(page, "edtLength", QRect(124, 42, 60, kRowHeight));
  edtLength->setEnabled(false);
  Place<QLabel>(page, "lblLength", "Seconds", QRect(190, 45, 60, 16));
  chkHide = Place<QCheckBox>(page, "chkHide", "Start recording,hide this window.", QRect(12, 74, 390, 18));
  chkDelay =
      Place<QCheckBox>(page, "chkDelay", "Click Start, delay seconds to start recording.", QRect(12, 104, 280, 18));
  edtDelay = Place<QLineEdit>(page, "edtDelay", QRect(294, 102, 50, kRowHeight));
  edtDelay->setEnabled(false);
  lblDelay = Place<QLabel>(page, "lblDelay", "Seconds", QRect(350, 105, 56, 16));
  // Hiding the window and delaying the start stay available to the settings file only.
  for (QWidget *hidden : std::initializer_list<QWidget *>{chkHide, chkDelay, edtDelay, lblDelay})
    hidden->setVisible(false);
}

void TfrmMain::CreateWatermarkTab(QWidget *page) {
  auto *text = Place<QGroupBox>(page, "grpAddText", QRect(4, 2, 407, 54));
  text->setTitle("Add Text");
  chkAddText = Place<QCheckBox>(text, "chkAddText", "Add Text", QRect(8, 24, 112, 18));
  edtAddText = Place<QLineEdit>(text, "edtAddText", QRect(124, 22, 202, kRowHeight));
  btnAddTextOptions = Place<QPushButton>(text, "btnAddTextOptions", "Options", QRect(332, 22, 66, kRowHeight));

  auto *timestamp = Place<QGroupBox>(page, "grpAddTimestamp", QRect(4, 60, 407, 54));
  timestamp->setTitle("Add Timestamp");
  chkAddTimestamp = Place<QCheckBox>(timestamp, "chkAddTimestamp", "Add Timestamp", QRect(8, 24, 112, 18));
  edtTimestamp = Place<QLineEdit>(timestamp, "edtTimestamp", "Recording ", QRect(124, 22, 202, kRowHeight));
  btnAddTimeStamp = Place<QPushButton>(timestamp, "btnAddTimeStamp", "Options", QRect(332, 22, 66, kRowHeight));

  auto *image = Place<QGroupBox>(page, "grpAddWatermark", QRect(4, 118, 407, 82));
  image->setTitle("Add Image Watermark");
  chkAddWatermark = Place<QCheckBox>(image, "chkAddWatermark", "Add Image Watermark", QRect(8, 22, 200, 18));
  Place<QLabel>(image, "lblImagePath", "Image Path", QRect(8, 53, 64, 16));
  edtIamgepath = Place<QLineEdit>(image, "edtIamgepath", QRect(74, 50, 182, kRowHeight));
  edtIamgepath->setReadOnly(true);
  edtIamgepath->setEnabled(false);
  btnImagePath = Place<QPushButton>(image, "btnImagePath", "Browse", QRect(260, 50, 66, kRowHeight));
  btnAddWatermarkOptions =
      Place<QPushButton>(image, "btnAddWatermarkOptions", "Options", QRect(332, 50, 66, kRowHeight));
  // The overlays start off, and so do the controls that belong to them.
  for (QWidget *control : std::initializer_list<QWidget *>{edtAddText, btnAddTextOptions, edtTimestamp, btnAddTimeStamp,
                                                           btnImagePath, btnAddWatermarkOptions})
    control->setEnabled(false);
}

void TfrmMain::CreateAboutTab(QWidget *page) {
  auto *icon = Place<QLabel>(page, "imgIcon", QRect(14, 14, 48, 48));
  icon->setPixmap(QPixmap(":/icon.png"));
  icon->setScaledContents(true);
  lblAppNameVer = Place<QLabel>(page, "lblAppNameVer", "Lumo Screen Recorder Free Version", QRect(76, 16, 330, 18));
  QFont bold = lblAppNameVer->font();
  bold.setBold(true);
  lblAppNameVer->setFont(bold);
  Place<QLabel>(page, "lblCopyright", "Copyright (C) Lumo Software. All rights reserved.", QRect(76, 42, 330, 16));
  Place<QLabel>(page, "lblRights", "This program is free for personal and commercial use.", QRect(76, 62, 330, 16));
  auto *link = Place<QLabel>(page, "lblHomePage", QRect(76, 90, 330, 16));
  const QString home = ToQt(web::kHomePage);
  link->setText(QString("<a href=\"%1\">%1</a>").arg(home.toHtmlEscaped()));
  link->setTextFormat(Qt::RichText);
  link->setCursor(Qt::PointingHandCursor);
  connect(link, &QLabel::linkActivated, this, [this](const QString &url) { OpenUrl(QUrl(url)); });

  Place<QLabel>(page, "lblShare", "Share:", QRect(14, 157, 36, 16));
  imgbtngoogle = ShareButton(page, "imgbtngoogle", "Google", "google", 0);
  imgbtnfc = ShareButton(page, "imgbtnfc", "Facebook", "facebook", 1);
  imgbtntw = ShareButton(page, "imgbtntw", "Twitter", "twitter", 2);
  imgbtndelicious = ShareButton(page, "imgbtndelicious", "Delicious", "delicious", 3);
  imgbtndigg = ShareButton(page, "imgbtndigg", "Digg", "digg", 4);
  imgbtnstumbleupon = ShareButton(page, "imgbtnstumbleupon", "Stumbleupon", "stumbleupon", 5);
  imgbtnreddit = ShareButton(page, "imgbtnreddit", "Reddit", "reddit", 6);
  for (QToolButton *button :
       {imgbtngoogle, imgbtnfc, imgbtntw, imgbtndelicious, imgbtndigg, imgbtnstumbleupon, imgbtnreddit}) {
    const QString name = button->objectName();
    connect(button, &QToolButton::clicked, this, [this, name] { OpenUrl(ShareUrl(name)); });
  }
}

}  // namespace lumo
