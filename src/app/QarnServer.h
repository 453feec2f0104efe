#pragma once

#include "colour/RenderingIntents.h"
#include "spool/QueueScan.h"
#include "wizard/PaperSizes.h"

#include <QDateTime>
#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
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
class QWidget;
class ImageView;
class LimitSpinBox;
class ShapeWidget;
class TTH;
class TTestPrintForm;

// The seven thread priority levels of the worker; the priority box offers lowest .. highest.
enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The main window and the controller of the program. Each operation is a short method that reads
// controls and calls a core unit; the methods are spread over one source file per subsystem.
class TQarnServer : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kWindowWidth = 890;
    static constexpr int kWindowHeight = 520;

    explicit TQarnServer(QWidget* parent = nullptr);
    ~TQarnServer() override;

    // ---- start-up, enabling, shut-down
    void FormActivate();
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
    void LLog();

    // ---- settings file and start at log-in
    void LoadCFG();
    void SaveCFG();
    void cbStartUpWindowsClick();

    // ---- spooler control and the order queue
    void btSpoolStartStopClick();
    void StopSpool();
    void btClearSpoolClick();
    void ClearSpool();
    void FindOrder();
    void ListOrderFiles(const QString& orderDir);
    // Chooses the picture in hand for the worker (runs on the main thread while the worker waits).
    void ChooseNextPicture(TTH& worker);
    // Drops a completed picture from the picture list and, after the order's last one, the order's
    // entry and folder. False when the order's entry was missing.
    bool DropFinishedPicture(const QString& orderName, const QString& fileName);
    // The status word between pictures.
    void ShowReady();
    // Whether the print worker runs (it is created at the first activation).
    bool WorkerRunning() const;

    // ---- format store and format page
    void LoadPrintFormats();
    void CreateNewFormat(const QString& S, double W, double H, bool CostEnabled, double Cost,
                         const QString& BNM);
    bool ReNameFormat(const QString& Old, const QString& New, double W, double H);
    void DeleteFormat(const QString& S);
    void nDeleteFormatClick();
    void StartDialogEditPar(const QString& S);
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
    // False when the saved settings could not be restored (logged, spooler stopped).
    bool LoadPrinterParams(const QString& S);
    // False when the printer could not be made current with its saved settings.
    bool InitPrinter(const QString& S);
    // Chooses and restores the next usable printer of the picture's format for the worker; false when
    // none could be used (the reason is logged and the spooler stopped).
    bool InitFPrinter(TTH& worker);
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
    int WizardPrinterCount = 0;
    bool WizardSinglePrinter = false;
    int WizardPrinterIndex = 0;
    QList<TPrinterPaperSize> PrinterPaperSizes;
    TSortedPaperSizeList SortedPaperSizes;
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
    std::atomic<bool> SpoolActive{false};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> WorkerPassDone{false};
    QString ThreadLogLine;
    QString CurrentFormatName;
    int PrinterRotationIndex = 0;
    bool FormatLoading = false;
    bool MarginLoading = false;
    bool PrinterLoading = false;
    std::unique_ptr<TTH> PrintThread;
    // A picture of the queue waits for its quiet second: the worker looks again soon.
    bool PictureSettling = false;
    TTestPrintForm* TestPrintForm = nullptr;
    int OrderIndex = 0;
    int FileIndex = 0;
    TRenderingIntents Intents;

    // The clock of the log's time stamps (tests set their own).
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    // Whether the first activation has run.
    bool Activated() const { return m_activated; }
    bool DestroyDone() const { return m_destroyed; }

Q_SIGNALS:
    // The close was confirmed and the shut-down steps have run.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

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
    bool FormCloseQuery();
    // Runs a handler; an error it raises goes to the application's error handler.
    void Guarded(const std::function<void()>& handler);

    // The first picture of the order that can go out now, or -1.
    int FirstReadyPicture(const QString& orderName);
    // Logs once why a picture is passed over.
    void ReportUnprintable(const QString& orderName, const QString& fileName,
                           const TPictureSettings& settings);
    // Waits, keeping the window's events running, until the worker has ended.
    void WaitForWorkerEnd();

    bool m_activated = false;
    bool m_destroyed = false;
    QString m_filesOrder;               // the order folder the picture list belongs to
    QHash<QString, QString> m_reported; // picture path -> why it was passed over (logged once)
    TStabilityTracker m_stability;

public:
    // Controls, named as the program's code names them (objectName is the same).
    QTabWidget* pcMain = nullptr;
    // "Очередь"
    QListWidget* lbOrders = nullptr;
    QListWidget* lbFiles = nullptr;
    QPushButton* btClearSpool = nullptr;
    QLabel* lbOrdNumber = nullptr;
    QLabel* lbPrintFile = nullptr;
    ImageView* IM = nullptr;
    ImageView* imToPrint = nullptr;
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
    ShapeWidget* shPaper = nullptr;
    ShapeWidget* shPrint = nullptr;
    ShapeWidget* shFormat = nullptr;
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
    // "Журнал"
    QListWidget* lbLog = nullptr;
    QCheckBox* cbAutoScroll = nullptr;
    LimitSpinBox* LogMaxLines = nullptr;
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
    QAction* Show1 = nullptr;
    QAction* CloseQarnServer1 = nullptr;
};

// The application title, also the caption's first part.
QString ApplicationTitle();
