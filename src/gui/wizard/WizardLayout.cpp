// The setup wizard's four pages on the settings page.
#include "gui/main/MainWindow.h"
#include "gui/widgets/Named.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The help text on the two modes, line for line.
const char* const kHelpLines[] = {
    "- Режим одновременной печати на нескольких принтерах.",
    "Один формат печатается несколькими принтерами по очереди.",
    "Этот режим нужен, чтобы печатать один заказ сразу на нескольких принтерах.",
    "Например, у вас несколько одинаковых принтеров, и, чтобы заказ печатался ",
    "быстрее, нужно использовать их все.",
    "Выберите несколько принтеров. Затем вы выберете размеры из списка тех, ",
    "что есть у всех выбранных принтеров.",
    "",
    "Заказ такого формата печатается всеми выбранными принтерами по очереди: ",
    "первый снимок — на первом принтере, второй — на втором и т. д. по кругу.",
    "",
    "***",
    "- Режим печати одним принтером.",
    "Один формат — один принтер.",
    "Печать идёт на выбранном принтере.",
    "Выберите один принтер, затем выберите размеры снимков, которые вы будете ",
    "печатать на этом принтере.",
    "Форматы нужных размеров будут созданы автоматически.",
    "",
    "***",
    "Затем можно повторить настройку для других принтеров.",
    "",
    "***",
    "Форматов можно создать сколько угодно и менять их по ходу работы.",
    "",
    "***",
    "Когда все нужные форматы созданы, настройте каждый принтер в каждом формате.",
    "Например, для струйных принтеров Epson выберите нужный тип бумаги, печать ",
    "без полей и режим фото.",
    "Это делается на вкладке «Форматы печати».",
    "",
    "Форматы можно переименовать так, как вам удобно.",
    "",
    "Закончив настройку, не забудьте запустить печать кнопкой «СТАРТ».",
};

// The stretch pushes both buttons to the right edge, back before next; the caller's layout takes
// ownership of the returned row.
QHBoxLayout* ButtonRow(QPushButton* back, QPushButton* next) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(back);
    row->addWidget(next);
    return row;
}
} // namespace

// The lines are UTF-8 literals, so fromUtf8 keeps the Cyrillic intact; the printers page joins
// them with LF.
QStringList WizardHelpLines() {
    QStringList lines;
    for (const char* line : kHelpLines)
        lines << QString::fromUtf8(line);
    return lines;
}

// Builds page 0 of the wizard: the wizard's start button, a note on name clashes, the startup
// check boxes and the archive limits. Each control is stored in a TMainWindow member and named
// with Named so tests can find it; the page owns them all through its layouts.
QWidget* TMainWindow::BuildWizardStartPage() {
    auto* page = Named(new QWidget, "TabSheet5");
    auto* layout = new QVBoxLayout(page);
    Button6 = Named(new QPushButton(QStringLiteral("Мастер настройки форматов")), "Button6");
    Button6->setMinimumHeight(48);
    sLabel5 = Named(new QLabel(QStringLiteral(
                        "Если формат с таким именем уже есть, новый получит имя с названием принтера.")),
                    "sLabel5");
    sLabel5->setStyleSheet(QStringLiteral("color: #ffb347;"));
    cbStartUpWindows =
        Named(new QCheckBox(QStringLiteral("Автоматически запускать QarnServer при входе в систему")),
              "cbStartUpWindows");
    cbMinimizedToTray =
        Named(new QCheckBox(QStringLiteral("Свернуть в трей при запуске")), "cbMinimizedToTray");
    // These two boxes start ticked; the other check boxes start unticked.
    cbMinimizedToTray->setChecked(true);
    cbAutoStart =
        Named(new QCheckBox(QStringLiteral("Начинать печать сразу при запуске QarnServer")), "cbAutoStart");
    cbAutoStart->setChecked(true);
    cbContinueOnFileError =
        Named(new QCheckBox(QStringLiteral("Продолжать печать при ошибке в файле заказа")),
              "cbContinueOnFileError");
    cbContinueOnFileError->setToolTip(
        QStringLiteral("Файл, который нельзя напечатать из-за него самого, переносится в папку Errors."));
    layout->addWidget(Button6);
    layout->addWidget(sLabel5);
    layout->addSpacing(12);
    layout->addWidget(cbStartUpWindows);
    layout->addWidget(cbMinimizedToTray);
    layout->addWidget(cbAutoStart);
    layout->addWidget(cbContinueOnFileError);
    seKeepPrintedDays = Named(new QSpinBox, "seKeepPrintedDays");
    // Range 0 to 3650 days, 7 at first; 0 is allowed and, as its tooltip tells, means deleting
    // right after printing.
    seKeepPrintedDays->setRange(0, 3650);
    seKeepPrintedDays->setValue(7);
    seKeepPrintedDays->setToolTip(
        QStringLiteral("Отпечатанные снимки хранятся в Data/Archive, чтобы их можно было напечатать снова "
                       "из истории. 0 - удалять сразу после печати."));
    seArchiveMaxGB = Named(new QSpinBox, "seArchiveMaxGB");
    // The lower bound 1 keeps the archive limit from ever being zero; 10 at first.
    seArchiveMaxGB->setRange(1, 100000);
    seArchiveMaxGB->setValue(10);
    seArchiveMaxGB->setToolTip(QStringLiteral("Когда архив больше, удаляются самые старые дни."));
    auto* archive = new QFormLayout;
    // Keeps both spin boxes at their natural width instead of stretching across the page.
    archive->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    archive->addRow(QStringLiteral("Хранить отпечатанные заказы, дней"), seKeepPrintedDays);
    archive->addRow(QStringLiteral("Архив не больше, ГБ"), seArchiveMaxGB);
    layout->addLayout(archive);
    // A final stretch keeps all controls packed at the top.
    layout->addStretch(1);
    return page;
}

// Page 1: the printer checklist beside the help text, with Back (Button8) and Next (Button7)
// below.
QWidget* TMainWindow::BuildWizardPrintersPage() {
    auto* page = Named(new QWidget, "TabSheet6");
    auto* layout = new QVBoxLayout(page);
    Label13 = Named(new QLabel(QStringLiteral("Выберите принтеры, которые будете использовать для печати.")),
                    "Label13");
    clbPrinters = Named(new QListWidget, "clbPrinters");
    sMemo1 = Named(new QPlainTextEdit, "sMemo1");
    // The help lines are joined with LF into one text, in their array order.
    sMemo1->setPlainText(WizardHelpLines().join(QLatin1Char('\n')));
    Button8 = Named(new QPushButton(QStringLiteral("Назад")), "Button8");
    Button7 = Named(new QPushButton(QStringLiteral("Далее")), "Button7");
    auto* lists = new QHBoxLayout;
    // Stretch factors 2 and 3 give the list two fifths of the row's width and the help text three.
    lists->addWidget(clbPrinters, 2);
    lists->addWidget(sMemo1, 3);
    layout->addWidget(Label13);
    // Stretch 1 lets the lists take all spare height above the buttons.
    layout->addLayout(lists, 1);
    layout->addLayout(ButtonRow(Button8, Button7));
    return page;
}

// Page 2: the size checklist that PageSizesToWizard fills, with Back (Button9) and Create
// (Button10).
QWidget* TMainWindow::BuildWizardFormatsPage() {
    auto* page = Named(new QWidget, "TabSheet7");
    auto* layout = new QVBoxLayout(page);
    Label14 = Named(new QLabel(QStringLiteral("Выберите форматы, которые будете использовать для печати.")),
                    "Label14");
    clbPagesSize = Named(new QListWidget, "clbPagesSize");
    Button9 = Named(new QPushButton(QStringLiteral("Назад")), "Button9");
    Button10 = Named(new QPushButton(QStringLiteral("Создать")), "Button10");
    layout->addWidget(Label14);
    layout->addWidget(clbPagesSize, 1);
    layout->addLayout(ButtonRow(Button9, Button10));
    return page;
}

// Page 3: lbDone, a reminder label and a single Done button (Button11), aligned right by a
// stretch.
QWidget* TMainWindow::BuildWizardDonePage() {
    auto* page = Named(new QWidget, "TabSheet8");
    auto* layout = new QVBoxLayout(page);
    Label15 = Named(new QLabel(QStringLiteral("Созданы новые форматы печати.")), "Label15");
    lbDone = Named(new QListWidget, "lbDone");
    sLabel15 = Named(
        new QLabel(QStringLiteral("Не забудьте проверить и при необходимости изменить настройки каждого "
                                  "принтера в каждом формате (тип бумаги, качество печати и другие) на "
                                  "вкладке «Форматы печати».")),
        "sLabel15");
    // Word wrap lets the long reminder break at the page width.
    sLabel15->setWordWrap(true);
    Button11 = Named(new QPushButton(QStringLiteral("Готово")), "Button11");
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Button11);
    layout->addWidget(Label15);
    // Stretch 1 gives lbDone all spare height on the page.
    layout->addWidget(lbDone, 1);
    layout->addWidget(sLabel15);
    layout->addLayout(row);
    return page;
}

// Connects each wizard button and both checklists to their handlers; it must run after the Build
// pages functions, since it connects the member pointers they set. itemChanged fires on every tick
// change, so the counts follow each tick.
void TMainWindow::ConnectWizard() {
    // guarded turns a member-function pointer into a slot that calls it on this window through
    // Guarded.
    auto guarded = [this](void (TMainWindow::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(Button6, &QPushButton::clicked, this, guarded(&TMainWindow::Button6Click));
    connect(Button7, &QPushButton::clicked, this, guarded(&TMainWindow::Button7Click));
    connect(Button8, &QPushButton::clicked, this, guarded(&TMainWindow::Button8Click));
    connect(Button9, &QPushButton::clicked, this, guarded(&TMainWindow::Button9Click));
    connect(Button10, &QPushButton::clicked, this, guarded(&TMainWindow::Button10Click));
    connect(Button11, &QPushButton::clicked, this, guarded(&TMainWindow::Button11Click));
    connect(clbPrinters, &QListWidget::itemChanged, this, guarded(&TMainWindow::clbPrintersClickCheck));
    connect(clbPagesSize, &QListWidget::itemChanged, this, guarded(&TMainWindow::clbPagesSizeClickCheck));
}
