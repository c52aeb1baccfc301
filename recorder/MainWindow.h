#pragma once
// TfrmMain, the main window: every setting of a recording, the recording buttons and the status
// line. Everything here runs on the main thread; the video hook of later work is the one exception
// and reads only the overlay state fields.
//
// The settings file is not held open: each handler opens it by GlobalObject()->iniFileName(), reads
// or writes, and closes it. LUMO_SETTINGS_FILE, when set, names the settings file in place of
// "lumoscreenrecorder.ini" beside the executable or in the user's folder (recorder/ProgramFiles.h;
// tests and portable set-ups use it); LUMO_LANGUAGE_DIR
// likewise names the folder of the language files (recorder/Language.h).

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/FFLog.h"
#include "encoder/FFEncode.h"
#include "platform/WindowPick.h"
#include "recorder/GlobalObject.h"
#include "recorder/IniFile.h"
#include "recorder/Overlays.h"
#include "recorder/SettingsValues.h"

class QAction;
class QCheckBox;
class QComboBox;
class QEventLoop;
class QFileDialog;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSocketNotifier;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace lumo {

class TForm2;
class TGlobalHotkeys;
class TfmDirectory;
class TfrmAddTextOptions;
class TfrmAddTimestampOptions;
class TfrmAddImageOptions;

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate.
  explicit TfrmMain(QWidget *parent = nullptr);
  ~TfrmMain() override;

  // The option dialogs the entry created; the Options buttons create missing ones themselves.
  void SetOptionDialogs(TfrmAddTextOptions *text, TfrmAddTimestampOptions *timestamp, TfrmAddImageOptions *image);

  // The region selection window and the output folder dialog the entry created; Select Region and
  // Browse create missing ones themselves.
  void SetSelectionWindows(TfmDirectory *directory, TForm2 *selection);
  // The window the recording follows (Select Window), or 0 for the region of the boxes.
  uint64_t FollowedWindow() const { return followedWindow_; }
  // Whether a Select Window pick waits for the click.
  bool PickingWindow() const { return windowPick_ != nullptr; }

  // The outline shown around the region on the screen, or nullptr.
  QWidget *RegionOutline() const { return regionOutline_; }

  // Number of processors the Default button goes by (the system's count unless replaced).
  void SetProcessorCountSource(std::function<int()> source) { processorCount_ = std::move(source); }
  // Opens web pages and folders (the desktop's default action unless replaced).
  void SetUrlOpener(std::function<void(const QUrl &)> opener) { urlOpener_ = std::move(opener); }

  // Loads the media libraries at the first Start (the encoder's LoadLibraries beside the program
  // unless replaced); false leaves the reason in the encoder's LastErrorMessage.
  void SetLibraryLoader(std::function<bool()> loader) { libraryLoader_ = std::move(loader); }

  // A Stop action is waiting for the encoder's task to end.
  bool Stopping() const { return stopping_; }

  // The share page the About tab's button of that name opens.
  QUrl ShareUrl(const QString &buttonName) const;

  // The encoder's video input hook: draws the caption and the clock. Runs on the encoder's worker.
  void FFEncoderVideoInputHook(PHookInfo info);

  // The window's handler of the system hotkey: dispatches by identifier to the matching button.
  void hotkey(uint32_t id);
  const std::array<uint32_t, 4> &HotkeyIds() const { return hotkeyIds; }

 signals:
  // Emitted by hotkey() before it dispatches.
  void hotkeyReceived(uint32_t id);

 protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  // Composition (MainWindowLayout.cpp, MainWindowTabs.cpp).
  void CreateComponents();
  void CreateMenus();
  void CreateBanner(QWidget *client);
  void CreateBottomBar(QWidget *client);
  void CreateSettingsTab(QWidget *page);
  void CreateCaptureTab(QWidget *page);
  void CreateWatermarkTab(QWidget *page);
  void CreateAboutTab(QWidget *page);
  void ConnectHandlers();

  // Start-up and close (MainWindowStartup.cpp).
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void DecideOutputFolder(TIniFile &ini);
  void btnExitClick();

  // Hotkeys (MainWindowHotkeys.cpp).
  void RegisterHotkeys();
  void UnregisterHotkeys();

  // Format and quality tables (MainWindowFormats.cpp).
  void FillChoiceLists(const TIniFile &ini);
  void RestoreFormatChoices(const TIniFile &ini, int formatIndex);
  void FillSampleRates(int formatIndex);
  void cmbPresetChange();
  void cmbPresetSelect();
  void cmbFormatChange();
  void cmbFrameRateChange();
  void cmbQualityChange();
  void cmbSampleRateChange();
  void cmbBitRateChange();
  void rdoStereoClick();
  void rdoMonoClick();
  void chk_audioClick();
  void btnDefaultClick();

  // Sound source choice (MainWindowSoundSource.cpp).
  void CreateSoundSourceChoice(QGridLayout *audio, int row);
  void FillSoundSources(const TIniFile &ini);
  void cmbSoundSourceChange();

  // Capture Settings tab and region boxes (MainWindowCapture.cpp).
  void TabSheet2Show();
  void chkMouseClick();
  void chkHideClick();
  void chkDelayClick();
  void chkLengthClick();
  void edtDelayChange();
  void edtLengthChange();
  void StorePositiveSeconds(QLineEdit *edit, const char *key);
  void StoreRegionBox(QLineEdit *edit, const char *key);
  void InstallDigitFilters();
  void edtDirChange();
  void Timer1Timer();
  void btnStopClick();
  void SetIdleButtons();

  // Recording (MainWindowRecording.cpp).
  void ConnectRecording();
  void btnStartClick();
  void StartRecording();
  std::string BuildOutputPath(const std::string &baseName, const std::string &extension);
  void SetRecordingButtons();
  void btnPauseClick();
  void btnResumeClick();
  void FFEncoderProgress(const TProgressInfo &info);
  void FFEncoderTerminate(const TTerminateInfo &info);
  bool LoadMediaLibraries();
  // Shows the encoder's LastErrorMessage in the application's error box.
  void ShowEncoderError();
  // The start delay's countdown; false when the window was closed while it ran.
  bool CountDown(int seconds);
  bool starting_ = false;
  bool stopping_ = false;
  // The countdown's loop while it runs, and whether a close has ended it.
  QEventLoop *delayLoop_ = nullptr;
  bool delayCancelled_ = false;
  // The error a task of the current recording ended with.
  QString lastTaskError_;
  std::function<bool()> libraryLoader_;

  // Watermark tab (MainWindowWatermark.cpp).
  void TabSheet3Show();
  void chkAddTextClick();
  void chkAddTimestampClick();
  void chkAddWatermarkClick();
  void edtAddTextChange();
  void edtTimestampChange();
  void edtIamgepathChange();
  void btnImagePathClick();
  void btnAddTextOptionsClick();
  void btnAddTimeStampClick();
  void btnAddWatermarkOptionsClick();

  // Region selection and outline (MainWindowRegion.cpp).
  void ConnectRegionHandlers();
  TForm2 *SelectionWindow();
  void btnSelectClick();
  void btnShowClick();
  void btnCloseClick();
  // Replaces any outline by one around the region in the boxes, frameWidth pixels wide.
  void ShowOutlineOfBoxes(int frameWidth);
  // The focus left a region box (edtLeftExit, edtTopExit, edtWExit, edtHExit).
  void RegionBoxExit();
  void Form2RegionDragged(int left, int top, int width, int height);
  // The integer value of a region box; a text that is not one fails as a conversion would.
  static int RegionValue(const QLineEdit *edit);

  // Window selection (MainWindowSelectWindow.cpp).
  void ConnectWindowSelection();
  void btnSelectWindowClick();
  void TakePickEvents();
  void FollowWindow(const platform::TPickedWindow &picked);
  std::unique_ptr<platform::TWindowPick> windowPick_;  // while a pick runs
  QSocketNotifier *pickNotifier_ = nullptr;
  uint64_t followedWindow_ = 0;

  // Output folder (MainWindowFolder.cpp).
  TfmDirectory *FolderDialog();
  void btnBrowseClick();
  void btnOpenClick();

  // Language menu (MainWindowLanguage.cpp).
  void BuildLanguageMenu();
  void LangueMenuItemClick(QAction *item);

  // About tab and menus (MainWindowAbout.cpp).
  void img1Click();
  void mniHelpClick();
  void OpenUrl(const QUrl &url);

  // Settings access shared by the handlers.
  TIniFile Settings() const;
  void Guarded(const std::function<void()> &body);
  // Assigns a text from code so that the edit's change handler runs, as a user's edit would.
  void AssignText(QLineEdit *edit, const QString &text);
  // Sets a box from code; its click handler runs when the state changes.
  static void AssignChecked(QCheckBox *box, bool checked);
  // Selects a stored index; one outside the list selects the first entry.
  static void SelectStoredIndex(QComboBox *combo, int index);

  // While one exists, errors of the handlers it spans are kept and the first is shown at its end,
  // so one action that runs several handlers reports a failing settings file once.
  class TErrorBatch {
   public:
    explicit TErrorBatch(TfrmMain &window);
    ~TErrorBatch();
    TErrorBatch(const TErrorBatch &) = delete;
    TErrorBatch &operator=(const TErrorBatch &) = delete;

   private:
    TfrmMain &window_;
  };
  int errorBatchDepth_ = 0;
  QString batchedError_;

  std::unique_ptr<TGlobalObject> globalObject_;
  std::unique_ptr<TGlobalHotkeys> hotkeys_;
  std::function<int()> processorCount_;
  std::function<void(const QUrl &)> urlOpener_;
  bool shown_ = false;

 public:
  // Components, named as the language files and tests know them (objectName equals the member's name).
  QLabel *img1 = nullptr;
  QTabWidget *PageControl1 = nullptr;
  QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr;
  QPushButton *btnStart = nullptr, *btnResume = nullptr, *btnPause = nullptr, *btnStop = nullptr;
  QPushButton *btnExit = nullptr, *btnDefault = nullptr;
  QLabel *lblRecorderStatus = nullptr;

  QGroupBox *grpScreenRegion = nullptr;
  QComboBox *cmbPreset = nullptr;
  QPushButton *btnSelect = nullptr, *btnSelectWindow = nullptr, *btnShow = nullptr, *btnClose = nullptr;
  QLineEdit *edtLeft = nullptr, *edtTop = nullptr, *edtW = nullptr, *edtH = nullptr;
  QLineEdit *edtDir = nullptr;
  QPushButton *btnBrowse = nullptr, *btnOpen = nullptr;
  QGroupBox *grpvideo = nullptr;
  QComboBox *cmbFormat = nullptr, *cmbFrameRate = nullptr, *cmbQuality = nullptr, *cmbBitRate = nullptr;
  QLabel *lblBitRate = nullptr;
  QGroupBox *grpaudio = nullptr;
  QCheckBox *chk_audio = nullptr;
  QComboBox *cmbSampleRate = nullptr;
  QRadioButton *rdoStereo = nullptr, *rdoMono = nullptr;
  QComboBox *cmbSoundSource = nullptr;

  QCheckBox *chkMouse = nullptr, *chkLength = nullptr, *chkHide = nullptr, *chkDelay = nullptr;
  QLineEdit *edtLength = nullptr, *edtDelay = nullptr;
  QLabel *lblDelay = nullptr;

  QCheckBox *chkAddText = nullptr, *chkAddTimestamp = nullptr, *chkAddWatermark = nullptr;
  QLineEdit *edtAddText = nullptr, *edtTimestamp = nullptr, *edtIamgepath = nullptr;
  QPushButton *btnAddTextOptions = nullptr, *btnAddTimeStamp = nullptr, *btnImagePath = nullptr;
  QPushButton *btnAddWatermarkOptions = nullptr;

  QLabel *lblAppNameVer = nullptr;
  QToolButton *imgbtngoogle = nullptr, *imgbtnfc = nullptr, *imgbtntw = nullptr, *imgbtndelicious = nullptr;
  QToolButton *imgbtndigg = nullptr, *imgbtnstumbleupon = nullptr, *imgbtnreddit = nullptr;

  QMenu *mniRelated = nullptr, *mniDownload = nullptr, *mniLanguage = nullptr;
  QAction *mniHomePage = nullptr, *mniHelp = nullptr;

  TFFEncoder FFEncoder;
  // The process's logger, with its defaults.
  TRORuvodo RORuvodo;
  QTimer *Timer1 = nullptr;
  QFileDialog *OpenDialog1 = nullptr;

  // State fields.
  std::array<uint32_t, 4> hotkeyIds{};
  int32_t recLengthLimit = 0;
  bool resumeOnStart = false;
  bool lengthLimitOn = false;
  bool stopRequested = false;
  std::string overlayText, timestampText;
  bool addTextOn = false, addTimestampOn = false, textBkOn = false, timestampBkOn = false;
  TColor textBkColor = clBlack, timestampBkColor = clBlack;
  std::unique_ptr<QFont> textFont, timestampFont;
  int32_t textPosition = 1, timestampPosition = 1;
  // The overlay fonts' colours.
  TColor textColor = clBlack, timestampColor = clBlack;
  // Written by the video hook only: the job's frame size and the overlays' last corners.
  TOverlayPlacements overlayPlacements;

 private:
  QPointer<TfrmAddTextOptions> frmAddTextOptions_;
  QPointer<TfrmAddTimestampOptions> frmAddTimestampOptions_;
  QPointer<TfrmAddImageOptions> frmAddImageOptions_;
  QPointer<TfmDirectory> fmDirectory_;
  QPointer<TForm2> form2_;
  QPointer<QWidget> regionOutline_;
};

}  // namespace lumo
