// Building the main window's controls. Layout, fonts and colours are ours; names, captions, limits
// and initial states are the program's.
#include "core/formats/PrinterBindings.h"
#include "core/system/AppSettings.h"
#include "core/system/ApplicationInfo.h"
#include "gui/main/ErrorsPage.h"
#include "gui/main/HistoryPage.h"
#include "gui/main/MainWindow.h"
#include "gui/main/StatisticsPage.h"
#include "gui/web/WebConsolePage.h"
#include "gui/widgets/DecimalSpinBox.h"
#include "gui/widgets/ImageView.h"
#include "gui/widgets/LimitSpinBox.h"
#include "gui/widgets/LogView.h"
#include "gui/widgets/Named.h"
#include "gui/widgets/ShapeWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// With no parent the label belongs to nobody until it is added to a layout or widget; adding it
// reparents it, so callers never delete it themselves.
QLabel* Caption(const QString& text, QWidget* parent = nullptr) {
    return new QLabel(text, parent);
}

// Builds a TDecimalSpinBox from the range, step and decimals given and passes it through Named
// with the name given. It is returned as its QDoubleSpinBox base, so callers need only the
// standard spin box calls.
QDoubleSpinBox* DecimalField(const char* name, double minimum, double maximum, double step, int decimals) {
    return Named(new TDecimalSpinBox(minimum, maximum, step, decimals), name);
}

// A correction field: the range and decimals the print engine holds stored corrections to.
QDoubleSpinBox* CorrectionField(const char* name, const TDecimalField& field) {
    // Only the range and the decimals come from the TDecimalField; every correction field steps by
    // 0.1 whatever its decimals are.
    return DecimalField(name, field.Minimum, field.Maximum, 0.1, field.Decimals);
}

// Four correction fields in a group, labelled "Л", "В", "П", "Н".
QGroupBox* FourFields(const QString& title, QDoubleSpinBox* left, QDoubleSpinBox* top, QDoubleSpinBox* right,
                      QDoubleSpinBox* bottom) {
    // The grid belongs to the group, and each caption and field becomes a child of the group once
    // added, so the caller places only the returned group. Row 0 holds left then top and row 1
    // holds right then bottom, with captions in columns 0 and 2 and fields in columns 1 and 3.
    auto* group = new QGroupBox(title);
    auto* grid = new QGridLayout(group);
    grid->addWidget(Caption(QStringLiteral("Л")), 0, 0);
    grid->addWidget(left, 0, 1);
    grid->addWidget(Caption(QStringLiteral("В")), 0, 2);
    grid->addWidget(top, 0, 3);
    grid->addWidget(Caption(QStringLiteral("П")), 1, 0);
    grid->addWidget(right, 1, 1);
    grid->addWidget(Caption(QStringLiteral("Н")), 1, 2);
    grid->addWidget(bottom, 1, 3);
    return group;
}

// Draws the fallback 64×64 icon on a transparent pixmap. A blue rounded square is inset 4 px
// (56×56, corner radius 10). A white sheet starts at (16,12) and is 32×40. A light green area is
// inset 4 px inside the sheet at the left, right and top: 20..44 across and 16..38 down.
QPixmap AppIconPixmap() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(42, 130, 218));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(4, 4, 56, 56, 10, 10);
    p.setBrush(Qt::white);
    p.drawRect(16, 12, 32, 40);
    p.setBrush(QColor(198, 255, 198));
    p.drawRect(20, 16, 24, 22);
    return pixmap;
}
} // namespace

// Builds the whole window once, in this order: the icon, the tab pages, the bottom bar, then the
// tray. The tray comes last because it takes windowIcon(), which only holds the right icon after
// the first step. Each Build*Page call creates its page and also sets the members that point at
// its controls, so those members are valid only after this has run.
void TMainWindow::BuildUi() {
    // The installed icon of the desktop entry when there is one, the drawn one otherwise.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("qarnserver"), QIcon(AppIconPixmap())));
    // The central widget owns the vertical layout that stacks the tab widget over the bottom bar,
    // with a 6 px margin on every side.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);

    // The tab order here is the index order of pcMain: the queue page is index 0 and the about
    // page is the last.
    pcMain = Named(new QTabWidget, "pcMain");
    pcMain->addTab(BuildQueuePage(), QStringLiteral("Очередь"));
    pcMain->addTab(BuildFormatPage(), QStringLiteral("Форматы печати"));
    pcMain->addTab(BuildSettingsPage(), QStringLiteral("Настройки"));
    pcMain->addTab(BuildLogPage(), QStringLiteral("Журнал"));
    // The history and statistics pages are kept in members, unlike the pages returned by Build*
    // calls, so the window can reach them directly.
    tsHistory = new THistoryPage;
    pcMain->addTab(tsHistory, QStringLiteral("История"));
    tsStatistics = new TStatisticsPage;
    pcMain->addTab(tsStatistics, QStringLiteral("Статистика"));
    // Both callbacks capture this and call back into the window: one writes a line to the log, the
    // other opens a folder. The page becomes a child of pcMain and is destroyed with the window,
    // so the captured pointer outlives every call.
    tsErrors = new TErrorsPage([this](const QString& line) { Log(line); },
                               [this](const QString& folder) { OpenFolder(folder); });
    pcMain->addTab(tsErrors, QStringLiteral("Ошибки"));
    pcMain->addTab(tsWebConsole = new TWebConsolePage, QStringLiteral("Веб-консоль"));
    pcMain->addTab(BuildAboutPage(), QStringLiteral("О программе"));
    // Stretch 1 gives the tabs all the spare height; the bottom bar keeps its own height.
    layout->addWidget(pcMain, 1);
    layout->addWidget(BuildBottomBar());
    setCentralWidget(central);
    resize(kWindowWidth, kWindowHeight);
    BuildTray();
}

// Builds the queue page. From top to bottom it holds the error banner, a row of order lists and
// previews, the queue tree with its order buttons, and the printers tree with an empty row for
// printer actions.
QWidget* TMainWindow::BuildQueuePage() {
    auto* page = Named(new QWidget, "tsQueue");
    auto* column = new QVBoxLayout(page);

    // After an error stop: what happened and what to do, with the way out for its order.
    pnErrorBanner = Named(new QFrame, "pnErrorBanner");
    // The style sheet selects by object name (#pnErrorBanner), so it only takes effect because
    // Named gave the frame that name. Its second rule colours only the labels inside the frame and
    // leaves the buttons' style alone.
    pnErrorBanner->setFrameShape(QFrame::StyledPanel);
    pnErrorBanner->setStyleSheet(
        QStringLiteral("#pnErrorBanner { background: #fde2e2; border: 1px solid #d22d2d; } "
                       "#pnErrorBanner QLabel { color: #5a0000; }"));
    auto* banner = new QHBoxLayout(pnErrorBanner);
    lbErrorBanner = Named(new QLabel, "lbErrorBanner");
    // Word wrap lets a long message make the banner taller instead of wider. Selectable text lets
    // the operator copy it.
    lbErrorBanner->setWordWrap(true);
    lbErrorBanner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btBannerToErrors =
        Named(new QPushButton(QStringLiteral("Убрать в ошибки и продолжить")), "btBannerToErrors");
    // After a stop on a journal that cannot be used: the old one kept aside, a new one made.
    btBannerNewJournal = Named(new QPushButton(QStringLiteral("Новый журнал…")), "btBannerNewJournal");
    // The label takes all the spare width at stretch 1. AlignTop keeps both buttons at the top
    // edge when wrapped text makes the banner tall.
    banner->addWidget(lbErrorBanner, 1);
    banner->addWidget(btBannerToErrors, 0, Qt::AlignTop);
    banner->addWidget(btBannerNewJournal, 0, Qt::AlignTop);
    // A hidden widget takes no room in a layout, so the page opens as if the banner were absent.
    pnErrorBanner->hide();
    column->addWidget(pnErrorBanner);

    // The room the window has beyond its least goes 3 : 2 : 1 to the lists and previews, the orders
    // and the printers.
    auto* layout = new QHBoxLayout;
    column->addLayout(layout, 3);

    // Both lists have stretch 1, so they split the column's height evenly; the clear button keeps
    // its natural height.
    auto* lists = new QVBoxLayout;
    lbOrders = Named(new QListWidget, "lbOrders");
    lbFiles = Named(new QListWidget, "lbFiles");
    btClearSpool = Named(new QPushButton(QStringLiteral("Очистить очередь")), "btClearSpool");
    lists->addWidget(Caption(QStringLiteral("Заказы")));
    lists->addWidget(lbOrders, 1);
    lists->addWidget(Caption(QStringLiteral("Файлы заказа")));
    lists->addWidget(lbFiles, 1);
    lists->addWidget(btClearSpool);
    // In the row the lists get stretch 1 and the printing group gets 2. For example, with 600 px
    // of spare width, about 200 px go to the lists and 400 px to the group.
    layout->addLayout(lists, 1);

    auto* group = Named(new QGroupBox(QStringLiteral(" Отправляется в печать ")), "gbPrinting");
    auto* grid = new QGridLayout(group);
    lbOrdNumber = Named(new QLabel, "lbOrdNumber");
    lbPrintFile = Named(new QLabel, "lbPrintFile");
    IM = Named(new TImageView, "IM");
    imToPrint = Named(new TImageView, "imToPrint");
    // The previews grow with the window; at its least size they still show the picture whole.
    IM->setMinimumSize(120, 120);
    imToPrint->setMinimumSize(120, 120);
    // Rows 0 and 1 pair a caption with a value label.
    grid->addWidget(Caption(QStringLiteral("Заказ:")), 0, 0);
    grid->addWidget(lbOrdNumber, 0, 1);
    grid->addWidget(Caption(QStringLiteral("Файл:")), 1, 0);
    grid->addWidget(lbPrintFile, 1, 1);
    auto* images = new QHBoxLayout;
    images->addWidget(IM);
    images->addWidget(imToPrint);
    // The two previews span both grid columns in row 2. Row 2's stretch gives them all the group's
    // spare height, and column 1's stretch gives the value labels the spare width.
    grid->addLayout(images, 2, 0, 1, 2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group, 2);

    // The orders waiting, their progress, and why pictures wait.
    tvQueue = Named(new QTreeWidget, "tvQueue");
    // The queue tree has four columns. With the custom context menu policy a right click only
    // emits customContextMenuRequested and shows no built-in menu.
    tvQueue->setHeaderLabels({QStringLiteral("Заказ / файл"), QStringLiteral("Отпечатано"),
                              QStringLiteral("Копий"), QStringLiteral("Состояние")});
    // A minimum of 80 px keeps the tree from being squeezed away when the window is small.
    tvQueue->setMinimumHeight(80);
    tvQueue->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(tvQueue, 2);
    // The order buttons' container is placed in the column before BuildOrderActions fills it.
    auto* orderButtons = Named(new QWidget, "pnOrderActions");
    column->addWidget(orderButtons);
    BuildOrderActions(orderButtons);

    // The printers of the formats as they are now.
    tvPrinters = Named(new QTreeWidget, "tvPrinters");
    // Without root decoration the rows lose the indent kept for expand indicators.
    tvPrinters->setRootIsDecorated(false);
    // The printers tree has six columns.
    tvPrinters->setHeaderLabels({QStringLiteral("Принтер"), QStringLiteral("Состояние"),
                                 QStringLiteral("Сообщение"), QStringLiteral("Расходники"),
                                 QStringLiteral("Заданий"), QStringLiteral("Осталось")});
    tvPrinters->setMinimumHeight(64);
    column->addWidget(tvPrinters, 1);
    // The printer actions' buttons come in once the engine is there (TMainWindow::ConnectEngine).
    pnPrinterActions = Named(new QWidget, "pnPrinterActions");
    auto* printerRow = new QHBoxLayout(pnPrinterActions);
    // Zero margins line up the printer buttons with the edges of the tree above them.
    printerRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pnPrinterActions);
    return page;
}

// Builds the formats page. An amber warning line sits above a row in which the format list group
// has stretch 1 and the parameters group has stretch 4. The parameters group is split into three
// columns at 3:3:4: margins and printers, the selected printer, and its paper.
QWidget* TMainWindow::BuildFormatPage() {
    auto* page = Named(new QWidget, "tsFormats");
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(4, 4, 4, 4);
    // The label starts hidden, so it takes no room until it is shown.
    lbFormatsLocked = Named(new QLabel(kLockedWhilePrinting), "lbFormatsLocked");
    lbFormatsLocked->setStyleSheet(QStringLiteral("color: #ffb347;"));
    lbFormatsLocked->hide();
    outer->addWidget(lbFormatsLocked);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(layout, 1);

    // Left: the formats.
    auto* formatGroup = new QGroupBox(QStringLiteral(" Формат "));
    auto* left = new QVBoxLayout(formatGroup);
    lbFormats = Named(new QListWidget, "lbFormats");
    // Sorting keeps the items in ascending text order, so a row's index follows the sorted names
    // and not the order in which items were added.
    lbFormats->setSortingEnabled(true);
    btCreateFormat = Named(new QPushButton(QStringLiteral("Добавить")), "btCreateFormat");
    btEditFormat = Named(new QPushButton(QStringLiteral("Изменить")), "btEditFormat");
    btDeleteFormat = Named(new QPushButton(QStringLiteral("Удалить")), "btDeleteFormat");
    left->addWidget(lbFormats, 1);
    left->addWidget(btCreateFormat);
    left->addWidget(btEditFormat);
    left->addWidget(btDeleteFormat);
    layout->addWidget(formatGroup, 1);

    auto* params = new QGroupBox(QStringLiteral(" Параметры формата "));
    auto* right = new QVBoxLayout(params);

    // The format's own values.
    lbFormatName = Named(new QLabel(QStringLiteral("Нет")), "lbFormatName");
    lbFormatWidth = Named(new QLabel, "lbFormatWidth");
    lbFormatHeight = Named(new QLabel, "lbFormatHeight");
    edBillName = Named(new QLineEdit, "edBillName");
    // The print cost field runs from −999 to 999, steps by 0.1 and shows two decimals.
    seFormatCost = DecimalField("seFormatCost", -999, 999, 0.1, 2);
    // This bold copy of the label's font is also used for the selected printer's name below.
    QFont bold = lbFormatName->font();
    bold.setBold(true);
    lbFormatName->setFont(bold);
    // Row 0 holds three caption/value pairs in columns 0 to 5. In row 1 the bill name field sits
    // in column 1, its caption spans columns 2–3 and the cost field spans 4–5. Column 1's stretch
    // gives the name and bill fields the spare width.
    auto* head = new QGridLayout;
    head->addWidget(Caption(QStringLiteral("Имя:")), 0, 0);
    head->addWidget(lbFormatName, 0, 1);
    head->addWidget(Caption(QStringLiteral("Ширина мм:")), 0, 2);
    head->addWidget(lbFormatWidth, 0, 3);
    head->addWidget(Caption(QStringLiteral("Высота мм:")), 0, 4);
    head->addWidget(lbFormatHeight, 0, 5);
    head->addWidget(Caption(QStringLiteral("Название формата в чеке")), 1, 0);
    head->addWidget(edBillName, 1, 1, 1, 1);
    head->addWidget(Caption(QStringLiteral("Стоимость отпечатка")), 1, 2, 1, 2);
    head->addWidget(seFormatCost, 1, 4, 1, 2);
    head->setColumnStretch(1, 1);
    right->addLayout(head);

    auto* columns = new QHBoxLayout;
    right->addLayout(columns, 1);

    // First column: margins and the format's printers.
    auto* first = new QVBoxLayout;
    // The left and right margins accept −999..999, while the top and bottom accept −99..999. All
    // four step by 0.1 with two decimals.
    seMarginLeft = DecimalField("seMarginLeft", -999, 999, 0.1, 2);
    seMarginTop = DecimalField("seMarginTop", -99, 999, 0.1, 2);
    seMarginRight = DecimalField("seMarginRight", -999, 999, 0.1, 2);
    seMarginBottom = DecimalField("seMarginBottom", -99, 999, 0.1, 2);
    first->addWidget(FourFields(QStringLiteral(" Виртуальные поля печати в мм "), seMarginLeft, seMarginTop,
                                seMarginRight, seMarginBottom));
    clbPrinterList = Named(new QListWidget, "clbPrinterList");
    btAddPrinterToFormat = Named(new QPushButton(QStringLiteral("Добавить принтер")), "btAddPrinterToFormat");
    // The newline splits the button's caption onto two lines.
    btDeletePrinterFromFormat =
        Named(new QPushButton(QStringLiteral("Удалить\nпринтер")), "btDeletePrinterFromFormat");
    first->addWidget(clbPrinterList, 1);
    auto* printerButtons = new QHBoxLayout;
    printerButtons->addWidget(btAddPrinterToFormat);
    printerButtons->addWidget(btDeletePrinterFromFormat);
    first->addLayout(printerButtons);
    columns->addLayout(first, 3);

    // Second column: the selected printer, its driver and colour settings and its corrections.
    auto* second = new QVBoxLayout;
    lbSelectedPrinterName = Named(new QLabel(QStringLiteral("Нет")), "lbSelectedPrinterName");
    lbSelectedPrinterName->setFont(bold);
    lbSelectedPrinterName->setWordWrap(true);
    // Button1, btICMDialog and edFormatShiftH all start disabled.
    Button1 = Named(new QPushButton(QStringLiteral("Параметры принтера")), "Button1");
    Button1->setEnabled(false);
    cbEnabledICM = Named(new QCheckBox(QStringLiteral("Управление цветом")), "cbEnabledICM");
    btICMDialog = Named(new QPushButton(QStringLiteral("Настройки управления цветом")), "btICMDialog");
    btICMDialog->setEnabled(false);
    // The shift fields take their ranges and decimals from the kShift*Field descriptions. W and H
    // fill the right and bottom slots of FourFields, so they sit under the П and Н captions.
    edFormatShiftX = CorrectionField("edFormatShiftX", kShiftXField);
    edFormatShiftY = CorrectionField("edFormatShiftY", kShiftYField);
    edFormatShiftW = CorrectionField("edFormatShiftW", kShiftWField);
    edFormatShiftH = CorrectionField("edFormatShiftH", kShiftHField);
    edFormatShiftH->setEnabled(false);
    second->addWidget(lbSelectedPrinterName);
    lbPrinterSettingsSource = Named(new QLabel, "lbPrinterSettingsSource");
    second->addWidget(lbPrinterSettingsSource);
    second->addWidget(Button1);
    second->addWidget(cbEnabledICM);
    second->addWidget(btICMDialog);
    second->addWidget(FourFields(QStringLiteral(" Смещение печати в мм "), edFormatShiftX, edFormatShiftY,
                                 edFormatShiftW, edFormatShiftH));
    // The trailing stretch pushes the second column's controls to the top.
    second->addStretch(1);
    columns->addLayout(second, 3);

    // Third column: the selected printer's paper and its drawing to scale.
    auto* paperGroup = new QGroupBox(QStringLiteral("Параметры принтера"));
    auto* paper = new QVBoxLayout(paperGroup);
    paper->setSpacing(2);
    lbCurrentPrinterWidth = Named(new QLabel, "lbCurrentPrinterWidth");
    lbCurrentPrinterHeight = Named(new QLabel, "lbCurrentPrinterHeight");
    lbCurrentPrinterOrientation = Named(new QLabel, "lbCurrentPrinterOrientation");
    lbCurrentPrinterPrintWidth = Named(new QLabel, "lbCurrentPrinterPrintWidth");
    lbCurrentPrinterPrintHeight = Named(new QLabel, "lbCurrentPrinterPrintHeight");
    auto* info = new QGridLayout;
    info->setVerticalSpacing(0);
    // Each entry fills one grid row, seven rows in all. An entry with a null label is a heading
    // that spans both columns (rows 0 and 4). The others put a caption in column 0 and their value
    // label in column 1. The captions are UTF-8 bytes, which is why they are converted with
    // fromUtf8.
    const std::pair<const char*, QLabel*> infoRows[] = {
        {"Бумага", nullptr},
        {"Ширина:", lbCurrentPrinterWidth},
        {"Высота:", lbCurrentPrinterHeight},
        {"Ориентация:", lbCurrentPrinterOrientation},
        {"Печатаемая область", nullptr},
        {"Ширина:", lbCurrentPrinterPrintWidth},
        {"Высота:", lbCurrentPrinterPrintHeight},
    };
    int infoRow = 0;
    for (const auto& [caption, value] : infoRows) {
        if (value) {
            info->addWidget(Caption(QString::fromUtf8(caption)), infoRow, 0);
            info->addWidget(value, infoRow, 1);
        } else {
            info->addWidget(Caption(QString::fromUtf8(caption)), infoRow, 0, 1, 2);
        }
        ++infoRow;
    }
    info->setColumnStretch(1, 1);
    paper->addLayout(info);

    // pnPaper has a fixed 183×183 size and no layout, so the three shapes in it sit wherever their
    // geometry is set directly. Sibling widgets stack in creation order, so the format shape lies
    // over the print area, which lies over the paper.
    pnPaper = Named(new QWidget, "pnPaper");
    pnPaper->setFixedSize(183, 183);
    const QBrush paperBrush(Qt::white);
    const QBrush printBrush(QColor(198, 255, 198));
    // The hatched brush leaves gaps through which the shapes beneath it still show.
    const QBrush formatBrush(QColor(164, 164, 164), Qt::DiagCrossPattern);
    shPaper = Named(new TShapeWidget(paperBrush, QPen(Qt::black), pnPaper), "shPaper");
    shPrint = Named(new TShapeWidget(printBrush, QPen(Qt::darkGreen), pnPaper), "shPrint");
    shFormat = Named(new TShapeWidget(formatBrush, QPen(Qt::red), pnPaper), "shFormat");
    auto* drawing = new QVBoxLayout;
    drawing->setSpacing(2);
    drawing->addWidget(pnPaper, 0, Qt::AlignHCenter);
    auto* legend = new QHBoxLayout;
    // The legend swatches reuse the drawing's brushes and pens. They are created without a parent
    // and get the page's group as parent once the legend layout is installed in it.
    const std::pair<TShapeWidget*, QString> legendItems[] = {
        {new TShapeWidget(paperBrush, QPen(Qt::black)), QStringLiteral("Бумага")},
        {new TShapeWidget(printBrush, QPen(Qt::darkGreen)), QStringLiteral("Печ. обл.")},
        {new TShapeWidget(formatBrush, QPen(Qt::red)), QStringLiteral("Формат")},
    };
    for (const auto& [shape, word] : legendItems) {
        shape->setFixedSize(14, 10);
        legend->addWidget(shape);
        legend->addWidget(Caption(word));
    }
    legend->addStretch(1);
    drawing->addLayout(legend);
    paper->addLayout(drawing);
    paper->addStretch(1);
    columns->addWidget(paperGroup, 4);

    // The parameters group gets stretch 4 against the format list's 1.
    layout->addWidget(params, 4);
    return page;
}

// The settings page is a lock warning over a four-step wizard. The wizard's tab bar is hidden, so
// the operator cannot click between steps and the page shown changes only when its current index
// is set in code.
QWidget* TMainWindow::BuildSettingsPage() {
    auto* page = Named(new QWidget, "tsSettings");
    auto* layout = new QVBoxLayout(page);
    lbSettingsLocked = Named(new QLabel(kLockedWhilePrinting), "lbSettingsLocked");
    lbSettingsLocked->setStyleSheet(QStringLiteral("color: #ffb347;"));
    lbSettingsLocked->hide();
    layout->addWidget(lbSettingsLocked);
    pcWizard = Named(new QTabWidget, "pcWizard");
    pcWizard->tabBar()->hide();

    pcWizard->addTab(BuildWizardStartPage(), QStringLiteral("Старт"));
    pcWizard->addTab(BuildWizardPrintersPage(), QStringLiteral("Принтеры"));
    pcWizard->addTab(BuildWizardFormatsPage(), QStringLiteral("Форматы"));
    pcWizard->addTab(BuildWizardDonePage(), QStringLiteral("Готово"));
    layout->addWidget(pcWizard);
    return page;
}

// The log page holds the log view over a row with auto-scroll, which starts checked, and the line
// limit, which allows 10..9999 and starts at 9999. The log view has stretch 1 and so takes all the
// spare height.
QWidget* TMainWindow::BuildLogPage() {
    auto* page = Named(new QWidget, "TabSheet3");
    auto* layout = new QVBoxLayout(page);
    lbLog = Named(new TLogView, "lbLog");
    cbAutoScroll = Named(new QCheckBox(QStringLiteral("Автоматическая прокрутка журнала")), "cbAutoScroll");
    cbAutoScroll->setChecked(true);
    LogMaxLines = Named(new TLimitSpinBox, "LogMaxLines");
    LogMaxLines->setRange(10, 9999);
    LogMaxLines->setValue(9999);
    layout->addWidget(lbLog, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(cbAutoScroll);
    row->addStretch(1);
    row->addWidget(Caption(QStringLiteral("Ограничение количества строк журнала")));
    row->addWidget(LogMaxLines);
    layout->addLayout(row);
    return page;
}

// The title's point size is doubled and made bold. The stretches above and below centre the icon,
// title and version line vertically.
QWidget* TMainWindow::BuildAboutPage() {
    auto* page = Named(new QWidget, "tsAbout");
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(ApplicationTitle());
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    sLabel6 = Named(
        new QLabel(QStringLiteral("Версия %1, сборка %2").arg(ApplicationVersion(), ApplicationBuildDate())),
        "sLabel6");
    sLabel6->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel;
    // The about page always shows the drawn icon, even when the theme supplies the window icon.
    icon->setPixmap(AppIconPixmap());
    icon->setAlignment(Qt::AlignCenter);
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(sLabel6);
    layout->addStretch(1);
    return page;
}

// The bottom bar starts with the status word for TServerState::Stopped. The stretch after it
// pushes the test checkbox, the priority box and the start/stop button to the right edge, with 12
// px between those groups.
QWidget* TMainWindow::BuildBottomBar() {
    auto* bar = Named(new QWidget, "pnBottom");
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    lbStatus = Named(new QLabel(ServerStateWord(TServerState::Stopped)), "lbStatus");
    QFont bold = lbStatus->font();
    bold.setBold(true);
    lbStatus->setFont(bold);
    lbStatus->setMinimumWidth(190);
    cbTestPrint = Named(new QCheckBox(QStringLiteral("Без печати")), "cbTestPrint");
    cbTestPrint->setToolTip(QStringLiteral("Снимки не печатаются: каждый показывается на экране и "
                                           "переносится в папку TestPrint/<заказ>/ рядом с ToPrint"));
    cbTestPrint->setToolTip(
        QStringLiteral("Тестовый режим для предварительного просмотра. Печать производиться не будет."));
    cbPriority = Named(new QComboBox, "cbPriority");
    // The combo is filled with PriorityNames() and starts on its third entry (index 2).
    cbPriority->addItems(PriorityNames());
    cbPriority->setCurrentIndex(2);
    // The start/stop button uses the same bold font as the status label and is at least 170 px
    // wide.
    btSpoolStartStop = Named(new QPushButton(QStringLiteral("СТАРТ")), "btSpoolStartStop");
    btSpoolStartStop->setMinimumWidth(170);
    btSpoolStartStop->setFont(bold);
    layout->addWidget(Caption(QStringLiteral("Состояние:")));
    layout->addWidget(lbStatus);
    layout->addStretch(1);
    layout->addWidget(cbTestPrint);
    layout->addSpacing(12);
    layout->addWidget(Caption(QStringLiteral("Приоритет")));
    layout->addWidget(cbPriority);
    layout->addSpacing(12);
    layout->addWidget(btSpoolStartStop);
    return bar;
}

// The menu is a child of the window. Its first action carries no text and is disabled, so it can
// show a state line that cannot be chosen. A default action is drawn bold in the menu. The tray
// icon takes the current windowIcon() and uses this menu as its context menu.
void TMainWindow::BuildTray() {
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    // The server's state, then what the operator may do from the tray.
    TrayState = PopupMenu1->addAction(QString());
    TrayState->setObjectName(QStringLiteral("TrayState"));
    TrayState->setEnabled(false);
    PopupMenu1->addSeparator();
    TrayStartStop = PopupMenu1->addAction(QStringLiteral("Старт"));
    TrayStartStop->setObjectName(QStringLiteral("TrayStartStop"));
    TrayOpenOrders = PopupMenu1->addAction(QStringLiteral("Открыть папку заказов"));
    TrayOpenOrders->setObjectName(QStringLiteral("TrayOpenOrders"));
    Show1 = PopupMenu1->addAction(QStringLiteral("Показать"));
    Show1->setObjectName(QStringLiteral("Show1"));
    PopupMenu1->setDefaultAction(Show1);
    PopupMenu1->addSeparator();
    CloseQarnServer1 = PopupMenu1->addAction(QStringLiteral("Выход"));
    CloseQarnServer1->setObjectName(QStringLiteral("CloseQarnServer1"));
    TI = Named(new QSystemTrayIcon(windowIcon(), this), "TI");
    TI->setContextMenu(PopupMenu1);
}
