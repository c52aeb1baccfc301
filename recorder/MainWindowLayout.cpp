// The main window's frame: the banner, the page control, the buttons and status line below it,
// the menus and the non-visual components.
#include <QAction>
#include <QBoxLayout>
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
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "recorder/MainWindow.h"
#include "recorder/MainWindowWidgets.h"
#include "recorder/QtText.h"
#include "recorder/WebAddresses.h"

namespace lumo {

namespace {

// The client area the window was designed for: its least size.
constexpr int kClientWidth = 427;
constexpr int kClientHeight = 371;
constexpr int kBannerHeight = 60;
constexpr int kButtonWidth = 66;
constexpr int kButtonHeight = 23;
// Polls the stop request of the length limit.
constexpr int kTimer1IntervalMs = 5;

// A banner label that opens a page when clicked.
class TBannerLabel : public QLabel {
 public:
  // Empty until CreateBanner sets it; until then a click does nothing beyond what QLabel does
  // itself.
  std::function<void()> onClick;
  using QLabel::QLabel;

 protected:
  // QLabel has no clicked signal, so the release of a mouse button counts as the click. The base
  // class handles the event first. The callback is tested because calling an empty std::function
  // throws.
  void mouseReleaseEvent(QMouseEvent *event) override {
    QLabel::mouseReleaseEvent(event);
    if (onClick) onClick();
  }
};

}  // namespace

// Builds the window from top to bottom, because the column layout shows its rows in the order they
// are added: banner, pages, buttons, status line. CreateBottomBar fetches that layout from the
// client widget, so it must run after the layout is installed and the pages are added. The size is
// settled last, with the contents in place. ConnectHandlers and BuildLanguageMenu use members set
// here and must run later.
void TfrmMain::CreateComponents() {
  setObjectName("frmMain");
  // The flags name a minimise and a close button but no maximise button, in keeping with the fixed
  // size set below.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(QFont("MS Sans Serif", 8));

  auto *client = new QWidget(this);
  client->setObjectName("ClientArea");
  client->setMinimumSize(kClientWidth, kClientHeight);
  setCentralWidget(client);
  auto *column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 4);

  CreateMenus();
  CreateBanner(client);
  column->addWidget(img1);

  PageControl1 = Make<QTabWidget>("PageControl1");
  // Every tab shows its whole caption: the bar is as wide as its tabs need.
  PageControl1->tabBar()->setUsesScrollButtons(false);
  PageControl1->tabBar()->setElideMode(Qt::ElideNone);
  TabSheet1 = Make<QWidget>("TabSheet1");
  TabSheet2 = Make<QWidget>("TabSheet2");
  TabSheet3 = Make<QWidget>("TabSheet3");
  TabSheet4 = Make<QWidget>("TabSheet4");
  PageControl1->addTab(TabSheet1, "Settings");
  PageControl1->addTab(TabSheet2, "Capture Settings");
  PageControl1->addTab(TabSheet3, "Watermark");
  PageControl1->addTab(TabSheet4, "About");
  CreateSettingsTab(TabSheet1);
  CreateCaptureTab(TabSheet2);
  CreateWatermarkTab(TabSheet3);
  CreateAboutTab(TabSheet4);
  auto *pages = new QHBoxLayout;
  pages->setContentsMargins(2, 2, 2, 0);
  pages->addWidget(PageControl1);
  // The stretch factor of 1 gives spare height to the pages rather than to the banner or the
  // bottom rows.
  column->addLayout(pages, 1);

  CreateBottomBar(client);

  // Created stopped, with just its interval set. While it runs, each tick lets Timer1Timer look at
  // stopRequested, which FFEncoderProgress sets once the length limit is reached.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kTimer1IntervalMs);

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName("OpenDialog1");

  // Fixed border: the window takes the least size its layouts need (and grows when a language or a
  // font needs more), at the desktop's centre.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // Brings the window to its final size before rect() is read for centring.
  adjustSize();
  // Without a screen the position is left to the window system. Example: an available area of 1920
  // x 1040 at 0,0 has its centre at 959,519; a window of 427 x 500 has its own at 213,249, so it
  // moves to 746,270.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TfrmMain::CreateBanner(QWidget *client) {
  // The local pointer keeps the label's own type, because onClick is not a member of QLabel.
  auto *banner = new TBannerLabel(client);
  banner->setObjectName("img1");
  banner->setPixmap(QPixmap(":/banner.png"));
  banner->setScaledContents(true);
  // Stretched to the window's width, whatever the picture's own.
  banner->setMinimumSize(1, kBannerHeight);
  // Equal least and greatest heights pin the banner at 60 pixels.
  banner->setMaximumHeight(kBannerHeight);
  // Ignored keeps the picture's width out of the layout's sums; otherwise a wide picture would
  // widen the fixed-size window.
  banner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  banner->setCursor(Qt::PointingHandCursor);
  banner->onClick = [this] { img1Click(); };
  img1 = banner;
}

void TfrmMain::CreateBottomBar(QWidget *client) {
  btnStart = Make<QPushButton>("btnStart", "&Start", kButtonWidth, kButtonHeight);
  btnStart->setToolTip("Hotkey:press key Alt+s.Hold down the key 'Alt' and press 'S' .");
  btnResume = Make<QPushButton>("btnResume", "&Resume", kButtonWidth, kButtonHeight);
  btnResume->setToolTip("Hotkey:press key Alt+r.Hold down the key 'Alt' and press 'R' .");
  btnPause = Make<QPushButton>("btnPause", "&Pause", kButtonWidth, kButtonHeight);
  btnPause->setToolTip("Hotkey:press key Alt+p.Hold down the key 'Alt' and press 'P' .");
  // The mnemonic is T because Start already has S; this way the four recording buttons' mnemonics
  // match their system-wide hotkeys.
  btnStop = Make<QPushButton>("btnStop", "S&top", kButtonWidth, kButtonHeight);
  btnStop->setToolTip("Hotkey:press key Alt+t.Hold down the key 'Alt' and press 'T' .");
  btnExit = Make<QPushButton>("btnExit", "&Exit", kButtonWidth, kButtonHeight);
  btnDefault = Make<QPushButton>("btnDefault", "Default", kButtonWidth, kButtonHeight);
  auto *buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 4, 8, 0);
  for (QPushButton *button : {btnStart, btnResume, btnPause, btnStop, btnExit, btnDefault}) buttons->addWidget(button);
  buttons->addStretch(1);

  lblRecorderStatus = Make<QLabel>("lblRecorderStatus", "Recorder Status:");
  // Long status texts and error messages wrap onto further lines instead of running off the window.
  lblRecorderStatus->setWordWrap(true);
  // With the width ignored, a long message cannot widen the window and has to wrap.
  lblRecorderStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Room for two lines is reserved from the start, so a text that wraps once needs no extra
  // height.
  lblRecorderStatus->setMinimumHeight(2 * lblRecorderStatus->fontMetrics().lineSpacing());
  auto *status = new QHBoxLayout;
  status->setContentsMargins(8, 2, 8, 0);
  status->addWidget(lblRecorderStatus);

  // The cast is unchecked: client must already carry the QVBoxLayout that CreateComponents gave
  // it.
  auto *column = static_cast<QVBoxLayout *>(client->layout());
  column->addLayout(buttons);
  column->addLayout(status);
}

void TfrmMain::CreateMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName("MainMenu1");

  mniRelated = bar->addMenu("Related free software");
  mniRelated->setObjectName("mniRelated");
  for (const web::TMenuLink &link : web::kRelatedSoftware) {
    // Captured by value below, since this local is gone by the time the user picks the entry.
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

  // Left empty here; BuildLanguageMenu adds the items.
  mniLanguage = bar->addMenu("Language");
  mniLanguage->setObjectName("mniLanguage");
}

}  // namespace lumo

namespace lumo {

// Needs the widgets and Timer1 to exist already. Once it has run, a plain setText or setChecked
// from code also reaches the handlers, and through them the stored settings.
void TfrmMain::ConnectHandlers() {
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  // The length limit raises a flag that is polled here, so the waiting Stop does not run inside
  // the encoder's progress callback.
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // Connects Start, Pause and Resume as well as the encoder's callbacks, which is why Stop alone
  // of the recording buttons is connected above.
  ConnectRecording();
  ConnectRegionHandlers();
  ConnectWindowSelection();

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
  // StartRecording relies on this when it goes on without sound: its click() on the box arrives
  // here as a toggle.
  connect(chk_audio, &QCheckBox::toggled, this, [this] { chk_audioClick(); });
  connect(chkMouse, &QCheckBox::toggled, this, [this] { chkMouseClick(); });
  connect(chkHide, &QCheckBox::toggled, this, [this] { chkHideClick(); });
  // The handler also enables or disables the seconds box, so that box follows a check mark set by
  // code too.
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
  // Start takes the captured size from the boxes but the output size from the settings; storing
  // width and height at each change keeps the two in step.
  connect(edtW, &QLineEdit::textChanged, this, [this] { StoreRegionBox(edtW, "width"); });
  connect(edtH, &QLineEdit::textChanged, this, [this] { StoreRegionBox(edtH, "height"); });
  // BuildOutputPath reads the folder from the settings, not from the box, so an edit must be
  // stored to take effect.
  connect(edtDir, &QLineEdit::textChanged, this, [this] { edtDirChange(); });
  connect(edtAddText, &QLineEdit::textChanged, this, [this] { edtAddTextChange(); });
  connect(edtTimestamp, &QLineEdit::textChanged, this, [this] { edtTimestampChange(); });
  connect(edtIamgepath, &QLineEdit::textChanged, this, [this] { edtIamgepathChange(); });
  InstallDigitFilters();

  connect(btnImagePath, &QPushButton::clicked, this, [this] { btnImagePathClick(); });
  connect(btnAddTextOptions, &QPushButton::clicked, this, [this] { btnAddTextOptionsClick(); });
  connect(btnAddTimeStamp, &QPushButton::clicked, this, [this] { btnAddTimeStampClick(); });
  connect(btnAddWatermarkOptions, &QPushButton::clicked, this, [this] { btnAddWatermarkOptionsClick(); });

  // Connected after the pages were added, so adding them triggers no reload. Pages are compared by
  // widget, which keeps working if captions are translated or tabs reordered.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    // Reloads the tab's boxes from the settings each time it comes to the front.
    if (PageControl1->currentWidget() == TabSheet2) TabSheet2Show();
    if (PageControl1->currentWidget() == TabSheet3) TabSheet3Show();
  });
}

}  // namespace lumo
