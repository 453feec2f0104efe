#pragma once

#include "core/colour/RenderingIntents.h"
#include "core/engine/EngineOperator.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/PaperSizes.h"
#include "core/formats/WizardSizes.h"
#include "core/system/ApplicationInfo.h"

#include <QDateTime>
#include <QMainWindow>
#include <QSet>
#include <functional>
#include <memory>

class QCheckBox;
class QSpinBox;
class QFrame;
class QIcon;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QWidget;
class TImageView;
class TLimitSpinBox;
class TLogView;
class TShapeWidget;
class TTestPageDialog;
class THistoryPage;
class TStatisticsPage;
class TErrorsPage;
class TWebConsolePage;

// The seven thread priority levels of the worker; the priority box offers lowest .. highest.
// The tray's icon for a state of the server: a colour and a shape of its own.
QIcon ServerStateIcon(TServerState state);

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The main window and the controller of the program. Each operation is a short method that reads
// controls and calls a core unit; the methods are spread over one source file per subsystem. The print
// engine (Engine) does the printing; the window hands it its settings, shows what it reports and
// shows its test pages.
class TMainWindow : public QMainWindow, public IEngineOperator {
    Q_OBJECT

public:
    static constexpr int kWindowWidth = kMainWindowWidth;
    static constexpr int kWindowHeight = kMainWindowHeight;

    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    // ---- start-up, enabling, shut-down
    void FormActivate();
    // Brings the window inside the screen's available area, no larger than it (never below its minimum).
    void KeepOnScreen();
    void AfterCreate();
    void FormDestroy();
    void SetCapt(const QString& s);
    void ClearLabels();
    void AllEnabled(bool b);
    void TestEnabled();
    void cbPriorityChange();
    void MinimizeToTray();
    void RestoreFromTray();
    // Whether the printer of that name is installed in the system.
    bool IsPrinterInstalled(const QString& printerName) const;

    // ---- event log
    void Log(const QString& s);

    // ---- settings file and start at log-in
    void LoadCFG();
    void SaveCFG();
    // Writes the settings file as SaveCFG does, without the log line: on every change the operator makes.
    void WriteCFG();
    void cbStartUpWindowsClick();

    // ---- spooler control and the order queue
    void btSpoolStartStopClick();
    void StopSpool();
    void btClearSpoolClick();
    void ClearSpool();
    // Whether the print worker runs (it is created at the first activation).
    bool WorkerRunning() const;
    // Hands the engine the settings it takes from the window (test mode, intents, preview sizes).
    void HandOverSettings();
    // Lists the printers of the formats with their states on the queue page.
    void ShowPrinterStates(const QList<TPrinterView>& printers);
    // Shows the printer the engine chose on the format page, as the operator would have loaded it.
    void ShowPrinterInHand(const QString& formatName, const QString& printerName);
    // The test page, shown in the test-print window until the operator closes it (called on the worker).
    void ShowTestPage(const QString& orderName, const QString& fileName, const QImage& page) override;
    // Closes without asking, as a logout or a service stop needs: open dialogs are closed first, the
    // picture in hand is finished, then the shut-down steps run.
    void CloseWithoutQuestion();

    // ---- format store and format page
    void LoadPrintFormats();
    void CreateNewFormat(const QString& S, double W, double H, bool CostEnabled, double Cost,
                         const QString& BNM);
    bool ReNameFormat(const QString& Old, const QString& New, double W, double H);
    void DeleteFormat(const QString& S);
    void nDeleteFormatClick();
    void EditFormatParams(const QString& S);
    void nEditFormatClick();
    void UpdateCostFormat(const QString& FormatName, double CST);
    void SaveMarginFormat();
    void edBillNameExit();
    void lbFormatsClick();
    void InitFormat(const QString& S);
    void ClearFormatParams();
    void ClearPrinterInfo();
    void clbPrinterListClick();
    void clbPrinterListClickCheck(int row);
    void cbEnabledICMClick();
    void btICMDialogClick();
    void UpdatePrinterInfo();

    // ---- printer bindings
    // Restores the printer's saved driver settings into the program's printer object; false when they
    // could not be restored.
    bool LoadPrinterParams(const QString& S);
    // Loads the printer into the page; false when it could not be made current with its saved settings
    // (logged, spooler stopped).
    bool InitPrinter(const QString& S);
    void SavePF();
    void Button1Click();
    void MakePrinterProperty(const QString& APrinterName, const QString& APrinterFormatName,
                             const QString& AFormatName);
    void SetPrinterPaperSizeFromName(const QString& APrinterFormatName, const QString& AFormatName);
    void AddPrinterToFormat();
    void DeletePrinterFromFormat();
    bool SelectPrinter(QString& PrinterName);

    // ---- setup wizard
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void clbPrintersClickCheck();
    void clbPagesSizeClickCheck();
    void PrintersToWizard();
    void PageSizesToWizard();
    void WizardToFormats();
    void MakeFormat(const QString& PrinterNames, const QString& FormatName, const QString& PrinterFormatNames,
                    double W, double H);
    // The papers of an installed printer (none when it is not installed).
    TPaperSizeList PapersOf(const QString& printer);
    int WizardPrinterCount = 0;
    // The size list's lines, row for row.
    QList<TWizardSize> WizardSizeLines;
    // Selects a row of a list without running its click handler.
    static void SelectRow(QListWidget* list, int row);
    // The first row whose text is that text; -1 when there is none.
    static int FindRow(const QListWidget* list, const QString& text,
                       Qt::CaseSensitivity cs = Qt::CaseSensitive);

    // State the other subsystems share (named as the program's documentation names it).
    QString MainCaption;
    bool FirstRun = false;
    QString PreviewFileName;
    TThreadPriority ThreadPriority = TThreadPriority::tpNormal;
    bool FormatLoading = false;
    bool MarginLoading = false;
    bool PrinterLoading = false;
    TTestPageDialog* TestPrintForm = nullptr;
    TRenderingIntents Intents;
    // Pictures with more pixels are not read (read from the settings file only).
    qint64 MaxPicturePixels = TPictureLimits::kDefaultMaxPixels;
    // The print engine: spooler state, worker, queue, printer turn.
    std::unique_ptr<TPrintEngine> Engine;

    // The clock of the log's time stamps (tests set their own).
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    // Whether the first activation has run.
    bool Activated() const { return m_activated; }
    bool DestroyDone() const { return m_destroyed; }

    // ---- the journal's pages and the operator's notices
    // Hands the history and statistics pages the journal's file and reads them again when the engine
    // reports a change.
    void ConnectJournalPages();
    // Tells the operator when the spooler stops on an error or waits for a printer (tray message and
    // window title) and sends the text of every error box to the log.
    void ConnectNotify();
    // A tray message (when there is a tray) and the operatorNotified signal.
    void NotifyOperator(const QString& title, const QString& text);
    // The printers whose low media the operator has been told of (told again once it was refilled).
    QSet<QString> m_lowMediaTold;
    // The printers as the engine last listed them.
    QList<TPrinterView> m_printerViews;
    // The operator stops the spooler from the test-print window: the picture shown is finished, no
    // other is begun.
    void StopAfterTestPage(const QString& picture);

Q_SIGNALS:
    // The close was confirmed and the shut-down steps have run.
    void closed();
    // One line went to the log (its text, without the time stamp).
    void logged(const QString& text);
    // The operator was told of an error stop or of a wait for a printer.
    void operatorNotified(const QString& title, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildUi();
    QWidget* BuildQueuePage();
    QWidget* BuildFormatPage();
    QWidget* BuildSettingsPage();
    QWidget* BuildWizardStartPage();
    QWidget* BuildWizardPrintersPage();
    QWidget* BuildWizardFormatsPage();
    QWidget* BuildWizardDonePage();
    void ConnectWizard();
    QWidget* BuildLogPage();
    QWidget* BuildAboutPage();
    QWidget* BuildBottomBar();
    void BuildTray();
    void ConnectHandlers();
    void ConnectFormatPage();
    void ConnectPrinterBindings();
    void ConnectEngine();
    void ConnectSettings();
    void SettingChanged();
    void SpoolerStateChanged(TPrintEngine::TState state);
    // The server's state in the status bar, the title, the tray and (an error stop) the banner.
    void ShowServerState(TServerState state);
    void ShowErrorBanner(const TErrorStop& stop);
    // The banner's "new journal", asked first: the old journal kept aside, a new one made.
    void StartNewJournal();
    // The queue tree's actions on the order of its selected row (or of the row of the selected picture).
    void BuildOrderActions(QWidget* buttonRow);
    QString SelectedOrder() const;
    void ActOnSelectedOrder(TPrintEngine::TOrderAction action);
    void DeleteSelectedOrder();
    void OpenFolder(const QString& path);
    bool FormCloseQuery();
    // Runs a handler; an error it raises goes to the application's error handler.
    void Guarded(const std::function<void()>& handler);
    // Loads a format into the page without telling the engine (the engine's own choice shown).
    void ShowFormat(const QString& S);
    // Makes the printer current on the page; false when its saved settings could not be restored.
    bool ShowPrinter(const QString& S);

    bool m_activated = false;
    bool m_destroyed = false;
    int m_closeRetries = 0;
    bool m_settingsLoading = false;
    QTimer* m_moveSettle = nullptr;
    QTimer* m_resizeSettle = nullptr; // the previews' new sizes go to the engine once resizing rests
    // The notices: the lines logged in the worker's pass so far, the reason of a stop on an error
    // under way, whether the wait for a printer has been told, and a stop the operator asked for
    // (which is no error).
    QStringList m_passLines;
    QStringList m_errorStop;
    bool m_waitNotified = false;
    bool m_operatorStop = false;

public:
    // Controls, named as the program's code names them (objectName is the same).
    QTabWidget* pcMain = nullptr;
    // "Очередь"
    QListWidget* lbOrders = nullptr;
    QListWidget* lbFiles = nullptr;
    QPushButton* btClearSpool = nullptr;
    QLabel* lbOrdNumber = nullptr;
    QLabel* lbPrintFile = nullptr;
    TImageView* IM = nullptr;
    TImageView* imToPrint = nullptr;
    QTreeWidget* tvPrinters = nullptr;
    QTreeWidget* tvQueue = nullptr;
    QWidget* pnPrinterActions = nullptr;
    QFrame* pnErrorBanner = nullptr;
    QLabel* lbErrorBanner = nullptr;
    QPushButton* btBannerToErrors = nullptr;
    QPushButton* btBannerNewJournal = nullptr;
    QString m_bannerOrder; // the order the error stop happened on
    // "Форматы печати"
    QListWidget* lbFormats = nullptr;
    QPushButton* btCreateFormat = nullptr;
    QPushButton* btEditFormat = nullptr;
    QPushButton* btDeleteFormat = nullptr;
    QLabel* lbFormatName = nullptr;
    QLabel* lbFormatWidth = nullptr;
    QLabel* lbFormatHeight = nullptr;
    QLineEdit* edBillName = nullptr;
    QDoubleSpinBox* seFormatCost = nullptr;
    QDoubleSpinBox* seMarginLeft = nullptr;
    QDoubleSpinBox* seMarginTop = nullptr;
    QDoubleSpinBox* seMarginRight = nullptr;
    QDoubleSpinBox* seMarginBottom = nullptr;
    QListWidget* clbPrinterList = nullptr;
    QPushButton* btAddPrinterToFormat = nullptr;
    QPushButton* btDeletePrinterFromFormat = nullptr;
    QLabel* lbSelectedPrinterName = nullptr;
    QLabel* lbPrinterSettingsSource = nullptr; // saved settings or the driver's
    QPushButton* Button1 = nullptr;
    QCheckBox* cbEnabledICM = nullptr;
    QPushButton* btICMDialog = nullptr;
    QDoubleSpinBox* edFormatShiftX = nullptr;
    QDoubleSpinBox* edFormatShiftY = nullptr;
    QDoubleSpinBox* edFormatShiftW = nullptr;
    QDoubleSpinBox* edFormatShiftH = nullptr;
    QLabel* lbCurrentPrinterWidth = nullptr;
    QLabel* lbCurrentPrinterHeight = nullptr;
    QLabel* lbCurrentPrinterOrientation = nullptr;
    QLabel* lbCurrentPrinterPrintWidth = nullptr;
    QLabel* lbCurrentPrinterPrintHeight = nullptr;
    QWidget* pnPaper = nullptr;
    TShapeWidget* shPaper = nullptr;
    TShapeWidget* shPrint = nullptr;
    TShapeWidget* shFormat = nullptr;
    // "Настройки"
    QTabWidget* pcWizard = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* sLabel5 = nullptr;
    QLabel* Label13 = nullptr;
    QListWidget* clbPrinters = nullptr;
    QPlainTextEdit* sMemo1 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QLabel* Label14 = nullptr;
    QListWidget* clbPagesSize = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QLabel* Label15 = nullptr;
    QListWidget* lbDone = nullptr;
    QLabel* sLabel15 = nullptr;
    QPushButton* Button11 = nullptr;
    QCheckBox* cbStartUpWindows = nullptr;
    QCheckBox* cbMinimizedToTray = nullptr;
    QCheckBox* cbAutoStart = nullptr;
    QCheckBox* cbContinueOnFileError = nullptr;
    QSpinBox* seKeepPrintedDays = nullptr;
    QSpinBox* seArchiveMaxGB = nullptr;
    // "Журнал"
    TLogView* lbLog = nullptr;
    QCheckBox* cbAutoScroll = nullptr;
    TLimitSpinBox* LogMaxLines = nullptr;
    // "История" and "Статистика"
    THistoryPage* tsHistory = nullptr;
    TStatisticsPage* tsStatistics = nullptr;
    // "Ошибки": the pictures in Errors/
    TErrorsPage* tsErrors = nullptr;
    // "Веб-консоль": its settings, password and tokens
    TWebConsolePage* tsWebConsole = nullptr;
    // About
    QLabel* sLabel6 = nullptr;
    // Bottom bar
    QLabel* lbStatus = nullptr;
    QCheckBox* cbTestPrint = nullptr;
    QComboBox* cbPriority = nullptr;
    QPushButton* btSpoolStartStop = nullptr;
    // Tray
    QSystemTrayIcon* TI = nullptr;
    QMenu* PopupMenu1 = nullptr;
    // "Остановите печать, чтобы изменить …": why the formats and settings pages are greyed while the
    // spooler runs.
    static const QString kLockedWhilePrinting;
    QLabel* lbFormatsLocked = nullptr;
    QLabel* lbSettingsLocked = nullptr;
    QAction* TrayState = nullptr;      // the server's state, not an action
    QAction* TrayStartStop = nullptr;  // "Старт" or "Стоп", as the big button
    QAction* TrayOpenOrders = nullptr; // ToPrint in the file manager
    QAction* Show1 = nullptr;
    QAction* CloseQarnServer1 = nullptr;
};
