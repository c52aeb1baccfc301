// The four pages of the main window: Settings, Capture Settings, Watermark and About.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "recorder/MainWindow.h"
#include "recorder/MainWindowWidgets.h"
#include "recorder/QtText.h"
#include "recorder/WaylandDesktop.h"
#include "recorder/WebAddresses.h"

namespace lumo {

namespace {

// Passed to Make as a least height, so a larger font can still make a control taller than this.
constexpr int kRowHeight = 22;

// The box starts with no entries; minWidth only keeps it from collapsing, and longer entries can
// widen it.
QComboBox *DropDownList(const char *name, int minWidth) {
  auto *combo = Make<QComboBox>(name, minWidth, kRowHeight);
  combo->setEditable(false);
  return combo;
}

// Serves the boxes that hold a short number. TShortEdit asks for the larger of minWidth and the
// line edit's own minimum, so a box made with 52 asks for about 52 pixels instead of the long line
// a plain QLineEdit wants.
QLineEdit *Edit(const char *name, const QString &text, int minWidth) {
  QLineEdit *edit = Make<TShortEdit>(name, minWidth, kRowHeight);
  edit->setText(text);
  // A QLineEdit expands sideways by default and would claim the spare width of its row; with
  // Preferred it grows only where a layout stretch gives it room.
  edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return edit;
}

// The name has a second use: CreateAboutTab reads it back as the object name and passes it to
// ShareUrl. The picture is the bare file name of a resource, so "digg" loads ":/share/digg.png".
QToolButton *ShareButton(const char *name, const char *hint, const char *picture) {
  // Leaves 3 pixels on each side of the 24 pixel icon.
  constexpr int size = 30;
  auto *button = Make<QToolButton>(name, size, size);
  button->setToolTip(hint);
  button->setIcon(QIcon(QString(":/share/%1.png").arg(picture)));
  button->setIconSize(QSize(24, 24));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// A row of widgets, each taking its least width; stretch goes to the one named, if any.
QHBoxLayout *Row(std::initializer_list<QWidget *> widgets, QWidget *stretched = nullptr) {
  // The layout is born without a parent, and so are the widgets from Make. The caller has to pass
  // it to addLayout or setLayout; once that chain reaches a page or group box, the widgets become
  // its children and are deleted with it.
  auto *row = new QHBoxLayout;
  // With no stretched widget the comparison is against null, so each widget gets 0.
  for (QWidget *widget : widgets) row->addWidget(widget, widget == stretched ? 1 : 0);
  // The empty stretch takes the spare width and keeps the widgets packed to the left. It is left
  // out when a widget is named, as it would otherwise share that widget's room.
  if (!stretched) row->addStretch(1);
  return row;
}

}  // namespace

// Sets the member pointers that ConnectRegionHandlers, ConnectWindowSelection and FillSoundSources
// use without a null check, so it has to run before them.
void TfrmMain::CreateSettingsTab(QWidget *page) {
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(4, 4, 4, 4);

  grpScreenRegion = Make<QGroupBox>("grpScreenRegion");
  // The title is set apart because Make's caption overload calls setText, which QGroupBox does not
  // have.
  grpScreenRegion->setTitle("Screen Region");
  cmbPreset = DropDownList("cmbPreset", 96);
  btnSelect = Make<QPushButton>("btnSelect", "Select Region", 84, kRowHeight);
  btnSelectWindow = Make<QPushButton>("btnSelectWindow", "Select Window", 84, kRowHeight);
  // A Wayland session shows the recorder no other program's windows.
  btnSelectWindow->setVisible(!OnWaylandPlatform());
  btnShow = Make<QPushButton>("btnShow", "Show Region", 80, kRowHeight);
  btnClose = Make<QPushButton>("btnClose", "Close Region", 80, kRowHeight);
  // The boxes start with integers because RegionValue raises on text that is none, an empty box
  // included. Show Region therefore works at once, with a 320x240 region at 10,10.
  edtLeft = Edit("edtLeft", "10", 52);
  edtTop = Edit("edtTop", "10", 52);
  edtW = Edit("edtW", "320", 52);
  edtH = Edit("edtH", "240", 52);
  auto *region = new QVBoxLayout(grpScreenRegion);
  region->addLayout(
      Row({Make<QLabel>("lblPreset", "Preset:"), cmbPreset, btnSelect, btnSelectWindow, btnShow, btnClose}));
  auto *numbers = new QHBoxLayout;
  const std::pair<const char *, const char *> labels[] = {
      {"lblLeft", "Left:"}, {"lblTop", "Top:"}, {"lblWidth", "Width:"}, {"lblHeight", "Height:"}};
  // Paired with labels by index: boxes[2] is edtW and labels[2] reads "Width:". Keep both arrays
  // in the same order and of the same length, since the loop is bounded by boxes alone.
  QLineEdit *const boxes[] = {edtLeft, edtTop, edtW, edtH};
  for (size_t i = 0; i < std::size(boxes); ++i) {
    numbers->addWidget(Make<QLabel>(labels[i].first, labels[i].second));
    // Equal stretch shares the spare width evenly among the boxes, while the labels keep their own
    // width.
    numbers->addWidget(boxes[i], 1);
  }
  region->addLayout(numbers);
  column->addWidget(grpScreenRegion);

  edtDir = Make<QLineEdit>("edtDir", 196, kRowHeight);
  // Disabled, so the path cannot be typed here; code can still set the text.
  edtDir->setEnabled(false);
  btnBrowse = Make<QPushButton>("btnBrowse", "Browse", 54, kRowHeight);
  btnOpen = Make<QPushButton>("btnOpen", "Open", 51, kRowHeight);
  column->addLayout(Row({Make<QLabel>("lblOutputDir", "Output Directory:"), edtDir, btnBrowse, btnOpen}, edtDir));

  grpvideo = Make<QGroupBox>("grpvideo");
  grpvideo->setTitle("Video Option");
  cmbFormat = DropDownList("cmbFormat", 92);
  cmbFrameRate = DropDownList("cmbFrameRate", 92);
  cmbQuality = DropDownList("cmbQuality", 92);
  lblBitRate = Make<QLabel>("lblBitRate", "Video BitRate(kbps):");
  cmbBitRate = DropDownList("cmbBitRate", 88);
  auto *video = new QGridLayout(grpvideo);
  video->addWidget(Make<QLabel>("lblFormat", "Output format:"), 0, 0);
  video->addWidget(cmbFormat, 0, 1);
  video->addWidget(Make<QLabel>("lblFrameRate", "FrameRate(FPS):"), 1, 0);
  video->addWidget(cmbFrameRate, 1, 1);
  video->addWidget(Make<QLabel>("lblQuality", "Quality:"), 2, 0);
  video->addWidget(cmbQuality, 2, 1);
  video->addWidget(lblBitRate, 3, 0);
  video->addWidget(cmbBitRate, 3, 1);
  video->setColumnStretch(1, 1);
  // Row 4 is empty and takes the spare height, so the rows above stay together at the top when the
  // group beside this one is taller.
  video->setRowStretch(4, 1);
  // The bit rate is kept for the settings file only; the quality level governs the encoder.
  lblBitRate->setVisible(false);
  // A widget hidden explicitly stays hidden when its page is shown, and the grid gives a row with
  // only hidden widgets no height.
  cmbBitRate->setVisible(false);

  grpaudio = Make<QGroupBox>("grpaudio");
  grpaudio->setTitle("Audio Option");
  chk_audio = Make<QCheckBox>("chk_audio", "Record with audio");
  cmbSampleRate = DropDownList("cmbSampleRate", 82);
  rdoStereo = Make<QRadioButton>("rdoStereo", "Stereo");
  rdoMono = Make<QRadioButton>("rdoMono", "Mono");
  auto *audio = new QGridLayout(grpaudio);
  audio->addWidget(chk_audio, 0, 0, 1, 2);
  audio->addWidget(Make<QLabel>("lblSampleRate", "Sample Rate(Hz):"), 1, 0);
  audio->addWidget(cmbSampleRate, 1, 1);
  audio->addWidget(Make<QLabel>("lblChannel", "Channel:"), 2, 0);
  // Radio buttons exclude each other among the children of one parent; both end up in grpaudio, so
  // no button group is needed.
  audio->addLayout(Row({rdoStereo, rdoMono}), 2, 1);
  // The sound source takes row 3; the stretch row below has to stay after it.
  CreateSoundSourceChoice(audio, 3);
  audio->setColumnStretch(1, 1);
  audio->setRowStretch(4, 1);
  chk_audio->setChecked(true);
  rdoStereo->setChecked(true);

  auto *options = new QHBoxLayout;
  // Equal stretch gives both groups the same share of the spare width.
  options->addWidget(grpvideo, 1);
  options->addWidget(grpaudio, 1);
  column->addLayout(options);
  column->addStretch(1);
}

void TfrmMain::CreateCaptureTab(QWidget *page) {
  chkMouse = Make<QCheckBox>("chkMouse", "Doesn't capture the mouse.");
  chkLength = Make<QCheckBox>("chkLength", "Record length");
  edtLength = Edit("edtLength", "", 60);
  // Disabled to match chkLength, which starts unticked.
  edtLength->setEnabled(false);
  chkHide = Make<QCheckBox>("chkHide", "Start recording,hide this window.");
  chkDelay = Make<QCheckBox>("chkDelay", "Click Start, delay seconds to start recording.");
  edtDelay = Edit("edtDelay", "", 50);
  edtDelay->setEnabled(false);
  lblDelay = Make<QLabel>("lblDelay", "Seconds");
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  column->addWidget(chkMouse);
  column->addLayout(Row({chkLength, edtLength, Make<QLabel>("lblLength", "Seconds")}));
  column->addWidget(chkHide);
  column->addLayout(Row({chkDelay, edtDelay, lblDelay}));
  column->addStretch(1);
  // Hiding the window and delaying the start stay available to the settings file only.
  for (QWidget *hidden : std::initializer_list<QWidget *>{chkHide, chkDelay, edtDelay, lblDelay})
    hidden->setVisible(false);
}

void TfrmMain::CreateWatermarkTab(QWidget *page) {
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(4, 4, 4, 4);

  auto *text = Make<QGroupBox>("grpAddText");
  text->setTitle("Add Text");
  // The same least width as chkAddTimestamp below, so the edit boxes of the two groups line up
  // while both captions fit into it.
  chkAddText = Make<QCheckBox>("chkAddText", "Add Text", 112);
  edtAddText = Make<QLineEdit>("edtAddText", 202, kRowHeight);
  btnAddTextOptions = Make<QPushButton>("btnAddTextOptions", "Options", 66, kRowHeight);
  text->setLayout(Row({chkAddText, edtAddText, btnAddTextOptions}, edtAddText));
  column->addWidget(text);

  auto *timestamp = Make<QGroupBox>("grpAddTimestamp");
  timestamp->setTitle("Add Timestamp");
  chkAddTimestamp = Make<QCheckBox>("chkAddTimestamp", "Add Timestamp", 112);
  edtTimestamp = Make<QLineEdit>("edtTimestamp", 202, kRowHeight);
  edtTimestamp->setText("Recording ");
  btnAddTimeStamp = Make<QPushButton>("btnAddTimeStamp", "Options", 66, kRowHeight);
  timestamp->setLayout(Row({chkAddTimestamp, edtTimestamp, btnAddTimeStamp}, edtTimestamp));
  column->addWidget(timestamp);

  auto *image = Make<QGroupBox>("grpAddWatermark");
  image->setTitle("Add Image Watermark");
  chkAddWatermark = Make<QCheckBox>("chkAddWatermark", "Add Image Watermark");
  edtIamgepath = Make<QLineEdit>("edtIamgepath", 182, kRowHeight);
  // Read-only as well as disabled: enabling the box later still does not let the user type a path.
  edtIamgepath->setReadOnly(true);
  edtIamgepath->setEnabled(false);
  btnImagePath = Make<QPushButton>("btnImagePath", "Browse", 66, kRowHeight);
  btnAddWatermarkOptions = Make<QPushButton>("btnAddWatermarkOptions", "Options", 66, kRowHeight);
  auto *imageRows = new QVBoxLayout(image);
  imageRows->addWidget(chkAddWatermark);
  imageRows->addLayout(Row(
      {Make<QLabel>("lblImagePath", "Image Path"), edtIamgepath, btnImagePath, btnAddWatermarkOptions}, edtIamgepath));
  column->addWidget(image);
  column->addStretch(1);
  // The overlays start off, and so do the controls that belong to them.
  for (QWidget *control : std::initializer_list<QWidget *>{edtAddText, btnAddTextOptions, edtTimestamp, btnAddTimeStamp,
                                                           btnImagePath, btnAddWatermarkOptions})
    control->setEnabled(false);
}

void TfrmMain::CreateAboutTab(QWidget *page) {
  // The two numbers pick the Make overload without a caption and set the least size; together with
  // the maximum below they fix the label at 48x48, and the picture is scaled to that.
  auto *icon = Make<QLabel>("imgIcon", 48, 48);
  icon->setMaximumSize(48, 48);
  icon->setPixmap(QPixmap(":/icon.png"));
  icon->setScaledContents(true);
  lblAppNameVer = Make<QLabel>("lblAppNameVer", "Lumo Screen Recorder Free Version");
  QFont bold = lblAppNameVer->font();
  bold.setBold(true);
  lblAppNameVer->setFont(bold);
  auto *link = Make<QLabel>("lblHomePage");
  const QString home = ToQt(web::kHomePage);
  // Both %1 are replaced by the one argument, so the address is link target and visible text
  // alike. Escaping keeps a character such as & or a quote from breaking the markup.
  link->setText(QString("<a href=\"%1\">%1</a>").arg(home.toHtmlEscaped()));
  link->setTextFormat(Qt::RichText);
  link->setCursor(Qt::PointingHandCursor);
  // QLabel emits linkActivated only while its own opening of external links is off, which is the
  // default; turning that on would bypass OpenUrl.
  connect(link, &QLabel::linkActivated, this, [this](const QString &url) { OpenUrl(QUrl(url)); });
  auto *texts = new QVBoxLayout;
  texts->addWidget(lblAppNameVer);
  texts->addWidget(Make<QLabel>("lblCopyright", "Copyright (C) Lumo Software. All rights reserved."));
  texts->addWidget(Make<QLabel>("lblRights", "This program is free for personal and commercial use."));
  texts->addSpacing(10);
  texts->addWidget(link);
  auto *head = new QHBoxLayout;
  head->addWidget(icon, 0, Qt::AlignTop);
  head->addLayout(texts, 1);

  imgbtngoogle = ShareButton("imgbtngoogle", "Google", "google");
  imgbtnfc = ShareButton("imgbtnfc", "Facebook", "facebook");
  imgbtntw = ShareButton("imgbtntw", "Twitter", "twitter");
  imgbtndelicious = ShareButton("imgbtndelicious", "Delicious", "delicious");
  imgbtndigg = ShareButton("imgbtndigg", "Digg", "digg");
  imgbtnstumbleupon = ShareButton("imgbtnstumbleupon", "Stumbleupon", "stumbleupon");
  imgbtnreddit = ShareButton("imgbtnreddit", "Reddit", "reddit");
  // A further share button has to be added both to this row and to the loop below, or it is either
  // not laid out or does nothing when clicked.
  auto *share = Row({Make<QLabel>("lblShare", "Share:"), imgbtngoogle, imgbtnfc, imgbtntw, imgbtndelicious, imgbtndigg,
                     imgbtnstumbleupon, imgbtnreddit});

  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(14, 14, 14, 14);
  column->addLayout(head);
  column->addStretch(1);
  column->addLayout(share);
  for (QToolButton *button :
       {imgbtngoogle, imgbtnfc, imgbtntw, imgbtndelicious, imgbtndigg, imgbtnstumbleupon, imgbtnreddit}) {
    const QString name = button->objectName();
    // The name is captured by value because the lambda outlives the loop's variables.
    connect(button, &QToolButton::clicked, this, [this, name] { OpenUrl(ShareUrl(name)); });
  }
}

}  // namespace lumo
