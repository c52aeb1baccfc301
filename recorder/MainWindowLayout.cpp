// The main window's frame: the banner, the page control, the buttons and status line below it,
// the menus and the non-visual components.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include "recorder/MainWindow.h"
#include "recorder/MainWindowWidgets.h"
#include "recorder/QtText.h"
#include "recorder/WebAddresses.h"

namespace lumo {

namespace {

// The client area the window was designed for.
constexpr int kClientWidth = 427;
constexpr int kClientHeight = 371;
constexpr int kBannerHeight = 60;
// Polls the stop request of the length limit.
constexpr int kTimer1IntervalMs = 5;

// A banner label that opens a page when clicked.
class TBannerLabel : public QLabel {
 public:
  std::function<void()> onClick;
  using QLabel::QLabel;

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    QLabel::mouseReleaseEvent(event);
    if (onClick) onClick();
  }
};

}  // namespace

void TfrmMain::CreateComponents() {
  setObjectName("frmMain");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(QFont("MS Sans Serif", 8));

  auto *client = new QWidget(this);
  client->setObjectName("ClientArea");
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  CreateMenus();
  CreateBanner(client);

  PageControl1 = Place<QTabWidget>(client, "PageControl1", QRect(2, kBannerHeight + 2, 423, 252));
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName("TabSheet3");
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName("TabSheet4");
  PageControl1->addTab(TabSheet1, "Settings");
  PageControl1->addTab(TabSheet2, "Capture Settings");
  PageControl1->addTab(TabSheet3, "Watermark");
  PageControl1->addTab(TabSheet4, "About");
  CreateSettingsTab(TabSheet1);
  CreateCaptureTab(TabSheet2);
  CreateWatermarkTab(TabSheet3);
  CreateAboutTab(TabSheet4);

  CreateBottomBar(client);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kTimer1IntervalMs);

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName("OpenDialog1");

  // Fixed border: the window keeps the size its client area and menu bar need, at the desktop's centre.
  adjustSize();
  setFixedSize(sizeHint());
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TfrmMain::CreateBanner(QWidget *client) {
  auto *banner = new TBannerLabel(client);
  banner->setObjectName("img1");
  banner->setGeometry(0, 0, kClientWidth, kBannerHeight);
  banner->setPixmap(QPixmap(":/banner.png"));
  banner->setScaledContents(true);
  banner->setCursor(Qt::PointingHandCursor);
  banner->onClick = [this] { img1Click(); };
  img1 = banner;
}

void TfrmMain::CreateBottomBar(QWidget *client) {
  constexpr int top = 319, width = 66, height = 23, step = 69, left = 8;
  btnStart = Place<QPushButton>(client, "btnStart", "&Start", QRect(left, top, width, height));
  btnStart->setToolTip("Hotkey:press key Alt+s.Hold down the key 'Alt' and press 'S' .");
  btnResume = Place<QPushButton>(client, "btnResume", "&Resume", QRect(left + step, top, width, height));
  btnResume->setToolTip("Hotkey:press key Alt+r.Hold down the key 'Alt' and press 'R' .");
  btnPause = Place<QPushButton>(client, "btnPause", "&Pause", QRect(left + 2 * step, top, width, height));
  btnPause->setToolTip("Hotkey:press key Alt+p.Hold down the key 'Alt' and press 'P' .");
  btnStop = Place<QPushButton>(client, "btnStop", "S&top", QRect(left + 3 * step, top, width, height));
  btnStop->setToolTip("Hotkey:press key Alt+t.Hold down the key 'Alt' and press 'T' .");
  btnExit = Place<QPushButton>(client, "btnExit", "&Exit", QRect(left + 4 * step, top, width, height));
  btnDefault = Place<QPushButton>(client, "btnDefault", "Default", QRect(left + 5 * step, top, width, height));
  lblRecorderStatus =
      Place<QLabel>(client, "lblRecorderStatus", "Recorder Status:", QRect(left, top + 29, kClientWidth - 16, 17));
  // The status line keeps its full width when a language file fits the label to its caption.
  lblRecorderStatus->setMinimumWidth(lblRecorderStatus->width());
}

void TfrmMain::CreateMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName("MainMenu1");

  mniRelated = bar->addMenu("Related free software");
  mniRelated->setObjectName("mniRelated");
  for (const web::TMenuLink &link : web::kRelatedSoftware) {
    const QUrl url(ToQt(link.url));
    mniRelated->addAction(ToQt(link.caption), this, [this, url] { OpenUrl(url); });
  }

  mniDownload = bar->addMenu(" Free Download ");
  mniDownload->setObjectName("mniDownload");
  for (const web::TMenuLink &link : web::kDownloads) {
    const QUrl url(ToQt(link.url));
    mniDownload->addAction(ToQt(link.caption), this, [this, url] { OpenUrl(url); });
  }

  mniHomePage = bar->addAction("HomePage");
  mniHomePage->setObjectName("mniHomePage");
  mniHomePage->setVisible(false);
  connect(mniHomePage, &QAction::triggered, this, [this] { OpenUrl(QUrl(ToQt(web::kHomePage))); });

  mniHelp = bar->addAction(" Help ");
  mniHelp->setObjectName("mniHelp");
  connect(mniHelp, &QAction::triggered, this, [this] { mniHelpClick(); });

  mniLanguage = bar->addMenu("Language");
  mniLanguage->setObjectName("mniLanguage");
}

}  // namespace lumo

namespace lumo {

void TfrmMain::ConnectHandlers() {
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  ConnectRecording();
  ConnectRegionHandlers();

  // A combo's handlers run on a user's selection only, never on a selection made by code.
  connect(cmbPreset, &QComboBox::activated, this, [this] {
    cmbPresetChange();
    cmbPresetSelect();
  });
  connect(cmbFormat, &QComboBox::activated, this, [this] { cmbFormatChange(); });
  connect(cmbFrameRate, &QComboBox::activated, this, [this] { cmbFrameRateChange(); });
  connect(cmbQuality, &QComboBox::activated, this, [this] { cmbQualityChange(); });
  connect(cmbSampleRate, &QComboBox::activated, this, [this] { cmbSampleRateChange(); });
  connect(cmbBitRate, &QComboBox::activated, this, [this] { cmbBitRateChange(); });

  // Boxes and radio buttons run their handlers whenever their state changes, by the user or by code.
  connect(rdoStereo, &QRadioButton::toggled, this, [this](bool on) {
    if (on) rdoStereoClick();
  });
  connect(rdoMono, &QRadioButton::toggled, this, [this](bool on) {
    if (on) rdoMonoClick();
  });
  connect(chk_audio, &QCheckBox::toggled, this, [this] { chk_audioClick(); });
  connect(chkMouse, &QCheckBox::toggled, this, [this] { chkMouseClick(); });
  connect(chkHide, &QCheckBox::toggled, this, [this] { chkHideClick(); });
  connect(chkDelay, &QCheckBox::toggled, this, [this] { chkDelayClick(); });
  connect(chkLength, &QCheckBox::toggled, this, [this] { chkLengthClick(); });
  connect(chkAddText, &QCheckBox::toggled, this, [this] { chkAddTextClick(); });
  connect(chkAddTimestamp, &QCheckBox::toggled, this, [this] { chkAddTimestampClick(); });
  connect(chkAddWatermark, &QCheckBox::toggled, this, [this] { chkAddWatermarkClick(); });

  // Edits store on every change of their text, typed or assigned.
  connect(edtDelay, &QLineEdit::textChanged, this, [this] { edtDelayChange(); });
  connect(edtLength, &QLineEdit::textChanged, this, [this] { edtLengthChange(); });
  connect(edtLeft, &QLineEdit::textChanged, this, [this] { StoreRegionBox(edtLeft, "left"); });
  connect(edtTop, &QLineEdit::textChanged, this, [this] { StoreRegionBox(edtTop, "top"); });
  connect(edtW, &QLineEdit::textChanged, this, [this] { StoreRegionBox(edtW, "width"); });
  connect(edtH, &QLineEdit::textChanged, this, [this] { StoreRegionBox(edtH, "height"); });
  connect(edtDir, &QLineEdit::textChanged, this, [this] { edtDirChange(); });
  connect(edtAddText, &QLineEdit::textChanged, this, [this] { edtAddTextChange(); });
  connect(edtTimestamp, &QLineEdit::textChanged, this, [this] { edtTimestampChange(); });
  connect(edtIamgepath, &QLineEdit::textChanged, this, [this] { edtIamgepathChange(); });
  InstallDigitFilters();

  connect(btnImagePath, &QPushButton::clicked, this, [this] { btnImagePathClick(); });
  connect(btnAddTextOptions, &QPushButton::clicked, this, [this] { btnAddTextOptionsClick(); });
  connect(btnAddTimeStamp, &QPushButton::clicked, this, [this] { btnAddTimeStampClick(); });
  connect(btnAddWatermarkOptions, &QPushButton::clicked, this, [this] { btnAddWatermarkOptionsClick(); });

  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    if (PageControl1->currentWidget() == TabSheet2) TabSheet2Show();
    if (PageControl1->currentWidget() == TabSheet3) TabSheet3Show();
  });
}

}  // namespace lumo
