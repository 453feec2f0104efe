// The printers of a format on the real window, over fake printers: the turn of printers for each
// picture, restoring saved driver settings, saving corrections, binding and unbinding, the driver's
// dialog.
#include "DialogDriver.h"
#include "FakePrintSystem.h"
#include "WindowFixture.h"
#include "core/colour/ColourSettings.h"
#include "core/engine/PrintWorker.h"
#include "core/files/IniFile.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterSetup.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"
#include "gui/colour/ColourDialog.h"
#include "gui/formats/PrinterChoiceDialog.h"
#include "gui/formats/PrinterPropertiesDialog.h"
#include "gui/widgets/DecimalSpinBox.h"
#include "gui/widgets/ShapeWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

namespace {
// Builds a fake printer with two papers and one option, so a format can find or miss a paper of
// its size. The second paper has id 256 and media name "4x6.Borderless", which the tests below
// look for in settings blocks and job tickets.
TFakePrinter Photo(const QString& name) {
    TFakePrinter p;
    p.Name = name;
    p.Papers = {
        FakePaper(QStringLiteral("A4"), 9, 2100, 2970, 300, QStringLiteral("A4")),
        FakePaper(QStringLiteral("10x15 Borderless"), 256, 1016, 1524, 0, QStringLiteral("4x6.Borderless"))};
    // Plain is given as the option's current value. The driver-dialog test switches it to Glossy
    // and expects that choice in the job ticket.
    p.Options = {FakeOption(QStringLiteral("media-type"), {QStringLiteral("Plain"), QStringLiteral("Glossy")},
                            QStringLiteral("Plain"))};
    return p;
}

// Path of a format's Printers.ini. It holds one section per bound printer, with its Active tick,
// corrections and colour settings.
QString PrintersIni(const QString& format) {
    return PrintersIniFile(Path.Formats, format);
}
} // namespace

class TestPrinterBindings : public QObject {
    Q_OBJECT

private:
    QString chooseNext() {
        TPictureInHand picture;
        if (m_w->Engine->Turn().ChoosePrinter(m_format, picture) != TPrinterTurn::TChoice::Chosen)
            return QStringLiteral("<none>");
        return m_w->lbSelectedPrinterName->text();
    }
    // Writes the tick straight into the format's Printers.ini, bypassing the window. Several tests
    // call InitFormat afterwards so the change is picked up.
    void setActive(const QString& printer, bool active) {
        TIniFile(PrintersIni(m_format)).WriteBool(printer, QStringLiteral("Active"), active);
    }

private Q_SLOTS:
    // Installs the fake print system before the window starts, so the window and its engine see
    // printers A, B and C.
    void init() {
        m_system = std::make_shared<TFakePrintSystem>();
        for (const char* name : {"A", "B", "C"})
            m_system->AddPrinter(Photo(QString::fromLatin1(name)));
        SetPrintSystem(m_system);
        m_fx = std::make_unique<WindowFixture>();
        // AutoStart=0 keeps the spooler off at start; tests that need it call
        // btSpoolStartStopClick themselves.
        m_fx->writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
        m_w = m_fx->start();
        // The worker runs on its own, so the test waits for it before touching formats.
        QTRY_VERIFY(m_w->WorkerRunning());
        // The format under test, 10x15, is created with sizes 152 and 102. The A4 format is
        // created with 297 and 210, which matches printer A's A4 paper.
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        QCOMPARE(CreateFormatFiles(Path.Formats, QStringLiteral("A4"), 297, 210, false, 0, QString()),
                 TCreateResult::Created);
        // All three printers are bound to 10x15 and ticked, in the order A, B, C that the turn
        // follows.
        m_fx->writeFile(QStringLiteral("Data/Formats/") + NameToHex(m_format) +
                            QStringLiteral("/Printers.ini"),
                        "[A]\r\nActive=1\r\n[B]\r\nActive=1\r\n[C]\r\nActive=1\r\n");
        // Binds only C to the format kept in the 4134 folder. The binding tests read this folder
        // as the A4 format's Printers.ini.
        m_fx->writeFile(QStringLiteral("Data/Formats/4134/Printers.ini"), "[C]\r\nActive=1\r\n");
        // Formats and bindings are loaded only after their files exist.
        m_w->LoadPrintFormats();
        // Clears queued message-box answers and recorded texts, so each test starts with no
        // leftovers.
        MessageBoxSeam::Reset();
    }
    // The window is destroyed before the print system it was started over is cleared.
    void cleanup() {
        m_fx.reset();
        SetPrintSystem(nullptr);
    }

    // With three ticked printers, six pictures go round A, B, C twice.
    void printersTakeTurnsAcrossPicturesAndOrders() {
        QStringList turns;
        for (int i = 0; i < 6; ++i)
            turns << chooseNext();
        QCOMPARE(turns, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                     QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

        // After B is unticked and the format reloaded, the turn continues from after C. The four
        // choices are therefore A, C, A, C, and B is skipped.
        setActive(QStringLiteral("B"), false);
        m_w->InitFormat(m_format); // the page reloads the format, the turn goes on
        turns.clear();
        for (int i = 0; i < 4; ++i)
            turns << chooseNext();
        QCOMPARE(turns, (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("A"),
                                     QStringLiteral("C")}));

        // A picture of another format in between: the first format starts again at its first printer.
        TPictureInHand picture;
        // A4 has only C bound, so its one choice is C.
        QCOMPARE(m_w->Engine->Turn().ChoosePrinter(QStringLiteral("A4"), picture),
                 TPrinterTurn::TChoice::Chosen);
        QCOMPARE(m_w->lbSelectedPrinterName->text(), QStringLiteral("C"));
        QCOMPARE(chooseNext(), QStringLiteral("A"));
    }

    // None of the sections except B name an installed and ticked printer. Ghost and the
    // path-shaped name are not installed, and C is unticked.
    void uninstalledOrUncheckedPrintersAreSkippedAndNoneTickedStopsTheSpooler() {
        m_fx->writeFile(QStringLiteral("Data/Formats/") + NameToHex(m_format) +
                            QStringLiteral("/Printers.ini"),
                        "[Ghost]\r\nActive=1\r\n[../../etc/"
                        "passwd]\r\nActive=1\r\n[B]\r\nActive=1\r\n[C]\r\nActive=0\r\n");
        // The spooler is started here so the test can check whether a choice stops it.
        m_w->btSpoolStartStopClick();
        // B is the only usable printer, so it is chosen twice running.
        QCOMPARE(chooseNext(), QStringLiteral("B"));
        QCOMPARE(chooseNext(), QStringLiteral("B"));
        QVERIFY(m_w->Engine->SpoolActive);

        // Printers ticked but not installed may come (back): the picture waits for them.
        setActive(QStringLiteral("B"), false);
        m_w->InitFormat(m_format);
        // Ghost and the path-shaped name are still ticked though not installed. The choice fails,
        // but the spooler is expected to stay on.
        QCOMPARE(chooseNext(), QStringLiteral("<none>"));
        QVERIFY(m_w->Engine->SpoolActive);

        // No printer ticked at all: nothing to wait for.
        for (const char* name : {"Ghost", "../../etc/passwd"})
            setActive(QString::fromLatin1(name), false);
        // Once every section is unticked, the failed choice logs the expected line and turns the
        // spooler off. No InitFormat call is made before this.
        QCOMPARE(chooseNext(), QStringLiteral("<none>"));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Принтеров не найдено. Работа прекращена.")));
        QVERIFY(!m_w->Engine->SpoolActive);
    }

    // The printers of the formats with their states on the queue page; a printer gone from the system is
    // gone for the format page too.
    void theQueuePageShowsThePrintersAsTheyAreNow() {
        // Stops C with a media-empty reason and a message, before the spooler is started.
        m_system->UpdatePrinter(QStringLiteral("C"), [](TFakePrinter& p) {
            p.State = TPrinterStatus::TState::Stopped;
            p.Reasons = {QStringLiteral("media-empty-error")};
            p.Message = QStringLiteral("Out of paper");
        });
        m_w->btSpoolStartStopClick();
        // Returns columns 1 and 2 of the printer's row on the queue page, its state text and its
        // message. Returns an empty list when the row is missing.
        const auto row = [this](const QString& name) {
            const auto items = m_w->tvPrinters->findItems(name, Qt::MatchExactly);
            return items.isEmpty() ? QStringList()
                                   : QStringList{items.first()->text(1), items.first()->text(2)};
        };
        // QTRY is used because the queue page fills in only after the spooler starts.
        QTRY_COMPARE(row(QStringLiteral("C")),
                     (QStringList{QStringLiteral("нет бумаги"), QStringLiteral("Out of paper")}));
        // A ready printer has an empty message column.
        QCOMPARE(row(QStringLiteral("A")), (QStringList{QStringLiteral("готов"), QString()}));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Принтер C: нет бумаги (Out of paper)")));

        QVERIFY(m_w->IsPrinterInstalled(QStringLiteral("B")));
        // Once the printer is removed from the system, both the installed check and the queue row
        // change. Both are waited for, since the change arrives later.
        m_system->RemovePrinter(QStringLiteral("B"));
        QTRY_VERIFY(!m_w->IsPrinterInstalled(QStringLiteral("B")));
        QTRY_COMPARE(row(QStringLiteral("B")), (QStringList{QStringLiteral("не установлен"), QString()}));
    }

    // After three choices on A, B, C the turn stands past C. The list is then cut to A and B.
    void aShortenedListStartsAgainAtTheFirstPrinter() {
        QCOMPARE(chooseNext(), QStringLiteral("A"));
        QCOMPARE(chooseNext(), QStringLiteral("B"));
        QCOMPARE(chooseNext(), QStringLiteral("C")); // the turn now stands after C
        m_fx->writeFile(QStringLiteral("Data/Formats/") + NameToHex(m_format) +
                            QStringLiteral("/Printers.ini"),
                        "[A]\r\nActive=1\r\n[B]\r\nActive=1\r\n");
        m_w->InitFormat(m_format);
        // Five is past the end of the two-printer list; the next choice must still be A.
        m_w->Engine->Turn().SetPosition(5);
        QCOMPARE(chooseNext(), QStringLiteral("A"));
    }

    void aFormatWithoutPrintersFailsThePicture() {
        // With no Printers.ini at all, ChoosePrinter throws rather than returning a choice.
        QVERIFY(QFile::remove(PrintersIni(m_format)));
        TPictureInHand picture;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_w->Engine->Turn().ChoosePrinter(m_format, picture));
    }

    void eachPictureRestoresThePrintersSavedSettings() {
        // A's saved settings select the borderless photo paper; B has none saved.
        Printer().SetPrinterIndex(Printer().IndexOf(QStringLiteral("A")));
        SetSettingsBlockPaperSize(Printer(), 256);
        TPrinterSetup(Printer()).SaveSetup(PrinterSetupFile(Path.Formats, m_format, QStringLiteral("A")));
        Printer().SetPrinterIndex(Printer().IndexOf(QStringLiteral("B")));

        // The engine prints with a printer object of its own.
        TPrinter& printing = m_w->Engine->Printer();
        QCOMPARE(chooseNext(), QStringLiteral("A"));
        // The engine's own printer object takes A's device and saved block. The test expects
        // landscape for it.
        QCOMPARE(printing.Device(), QStringLiteral("A"));
        QCOMPARE(printing.SettingsBlock().PaperSize(), 256);
        QVERIFY(printing.Landscape());
        // Changes the engine's block in place, to show the next choice replaces it rather than
        // keeping it.
        printing.SettingsBlock().SetI16(TSettingsBlock::kPaperSize, 1); // A's block changes meanwhile ...
        QCOMPARE(chooseNext(), QStringLiteral("B"));
        // ... B, without saved settings, has the driver's block on the format's paper, not A's Letter
        QCOMPARE(printing.SettingsBlock().PaperSize(), 256);
        QCOMPARE(chooseNext(), QStringLiteral("C"));
        QCOMPARE(chooseNext(), QStringLiteral("A")); // ... and A's saved block comes back
        QCOMPARE(printing.SettingsBlock().PaperSize(), 256);
        // The current-printer page shows the orientation and the paper shape for the restored
        // block.
        QCOMPARE(m_w->lbCurrentPrinterOrientation->text(), QStringLiteral("Альбомная"));
        QVERIFY(!m_w->shPaper->isHidden());
    }

    void aBrokenSettingsFileStopsTheSpoolerAndPrintsNothing() {
        // A five-byte file stands where the test expects a printer's saved settings. Loading it
        // must fail.
        m_fx->writeFile(QStringLiteral("Data/Formats/") + NameToHex(m_format) + QStringLiteral("/41.prt"),
                        "short");
        m_w->btSpoolStartStopClick();
        // The failed settings change yields no choice, logs the error and stops the spooler.
        QCOMPARE(chooseNext(), QStringLiteral("<none>"));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Ошибка смены режима печати принтера.")));
        QVERIFY(!m_w->Engine->SpoolActive);
    }

    void correctionsAndColourAreSavedAndReloaded() {
        QCOMPARE(chooseNext(), QStringLiteral("A"));
        // Changing one correction saves straight to A's section. The test expects ShiftH to get
        // the same value as ShiftW.
        m_w->edFormatShiftW->setValue(1.5);
        const TIniFile ini(PrintersIni(m_format));
        // Values are written with a comma as decimal separator, so 1.5 is stored as "1,5".
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("ShiftW"), QString()),
                 QStringLiteral("1,5"));
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("ShiftH"), QString()),
                 QStringLiteral("1,5"));
        QCOMPARE(m_w->clbPrinterList->currentRow(), 0); // the selection is kept

        // CurrentICM is changed in memory only. The next correction save also writes it to A's
        // section.
        CurrentICM.RedGamma = 1.1f;
        m_w->edFormatShiftX->setValue(2);
        // 1.1f is held as 1.10000002384185791015625. Written with fifteen significant digits and a
        // comma separator, it becomes "1,10000002384186".
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("RedGamma"), QString()),
                 QStringLiteral("1,10000002384186"));
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("ShiftX"), QString()),
                 QStringLiteral("2"));

        // ActiveICM on and no EnabledICC key: the transform's switch follows ActiveICM.
        TIniFile(PrintersIni(m_format)).WriteBool(QStringLiteral("B"), QStringLiteral("ActiveICM"), true);
        // B now has ActiveICM but no EnabledICC key. Selecting B, row 1, loads its colour
        // settings.
        m_w->InitFormat(m_format);
        m_w->clbPrinterList->setCurrentRow(1);
        QCOMPARE(m_w->lbSelectedPrinterName->text(), QStringLiteral("B"));
        // ICCEnabled follows ActiveICM. RedGamma returns to 1.0 because B's section holds no gamma
        // of its own.
        QVERIFY(m_w->cbEnabledICM->isChecked());
        QVERIFY(CurrentICM.ICCEnabled);
        QCOMPARE(CurrentICM.RedGamma, 1.0f);
        QVERIFY(!ini.ValueExists(QStringLiteral("B"), QStringLiteral("EnabledICC"))); // loading wrote nothing
        QVERIFY(m_w->btICMDialog->isEnabled());
    }

    // A printer without a paper of the format's size is added only when the operator says so, told the
    // nearest paper it has; the format's page marks it.
    void aPrinterWithoutThePaperIsAddedOnlyWhenConfirmed() {
        // The test uses a 15x20 format, sized 203 by 152. None of printer A's papers matches it,
        // so adding A raises the question.
        QCOMPARE(CreateFormatFiles(Path.Formats, QStringLiteral("15x20"), 203, 152, false, 0, QString()),
                 TCreateResult::Created);
        m_w->LoadPrintFormats();
        m_w->lbFormats->setCurrentRow(m_w->lbFormats->row(
            m_w->lbFormats->findItems(QStringLiteral("15x20"), Qt::MatchExactly).value(0)));
        QCOMPARE(m_w->lbFormatName->text(), QStringLiteral("15x20"));
        // Arranges for the next printer-choice dialog to pick its first row, A, and press OK. It
        // must be called before each add.
        const auto choose = [] {
            OnNextDialog<TPrinterChoiceDialog>([](TPrinterChoiceDialog* d) {
                d->lbPrinterList->setCurrentRow(0);
                d->btOk->click();
            });
        };
        choose();
        MessageBoxSeam::QueueAnswer(QMessageBox::No);
        m_w->btAddPrinterToFormat->click();
        // The nearest paper is stated in millimetres. Its 1016 by 1524 becomes 101,6 × 152,4.
        QCOMPARE(
            m_fx->shownTexts(),
            QStringList{QStringLiteral("У принтера «A» нет бумаги размера формата «15x20» (203 × 152 мм).\n"
                                       "Ближайшая: «10x15 Borderless» (101,6 × 152,4 мм). Всё равно добавить "
                                       "принтер в формат?")});
        // After No, the format either has no Printers.ini yet or one without sections.
        QVERIFY(!QFileInfo::exists(PrintersIni(QStringLiteral("15x20"))) ||
                TIniFile(PrintersIni(QStringLiteral("15x20"))).ReadSections().isEmpty());

        choose();
        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_w->btAddPrinterToFormat->click();
        QCOMPARE(TIniFile(PrintersIni(QStringLiteral("15x20"))).ReadSections(),
                 QStringList{QStringLiteral("A")});
        // The added printer is marked by a tooltip in the format's printer list.
        QCOMPARE(m_w->clbPrinterList->item(0)->toolTip(),
                 QStringLiteral("У принтера нет бумаги размера формата"));
        // A printer with the paper is added without a question and not marked.
        MessageBoxSeam::Reset();
        m_w->lbFormats->setCurrentRow(
            m_w->lbFormats->row(m_w->lbFormats->findItems(QStringLiteral("A4"), Qt::MatchExactly).value(0)));
        choose();
        // A has an A4 paper, so this add asks nothing.
        m_w->btAddPrinterToFormat->click();
        QVERIFY(MessageBoxSeam::Shown().isEmpty());
        QVERIFY(m_w->clbPrinterList->item(0)->toolTip().isEmpty());
    }

    // While printing, the formats can be looked through but not changed, and the pages say why.
    void whilePrintingTheFormatsAreReadOnly() {
        // The lock labels are hidden while the spooler is off.
        QVERIFY(m_w->lbFormatsLocked->isHidden());
        m_w->btSpoolStartStopClick();
        QVERIFY(m_w->Engine->SpoolActive);
        // QTRY is used because the lock labels appear only after the spooler has started.
        QTRY_VERIFY(!m_w->lbFormatsLocked->isHidden());
        QVERIFY(!m_w->lbSettingsLocked->isHidden());
        QCOMPARE(m_w->lbFormatsLocked->text(),
                 QStringLiteral("Остановите печать, чтобы изменить форматы и настройки"));
        // The format list stays enabled for browsing while creation is disabled.
        QVERIFY(m_w->lbFormats->isEnabled());
        QVERIFY(!m_w->btCreateFormat->isEnabled());
        m_w->lbFormats->setCurrentRow(
            m_w->lbFormats->row(m_w->lbFormats->findItems(QStringLiteral("A4"), Qt::MatchExactly).value(0)));
        QCOMPARE(m_w->lbFormatName->text(), QStringLiteral("A4"));
        // A tick changed while printing goes back: nothing is written.
        const QByteArray before = m_fx->readFile(QStringLiteral("Data/Formats/4134/Printers.ini"));
        // Unticking while printing is undone at once. The file must stay byte-for-byte the same.
        m_w->clbPrinterList->item(0)->setCheckState(Qt::Unchecked);
        QCOMPARE(m_w->clbPrinterList->item(0)->checkState(), Qt::Checked);
        QCOMPARE(m_fx->readFile(QStringLiteral("Data/Formats/4134/Printers.ini")), before);
        m_w->btSpoolStartStopClick();
        // Stopping the spooler hides the lock labels again, after a delay.
        QTRY_VERIFY(!m_w->Engine->SpoolActive);
        QTRY_VERIFY(m_w->lbFormatsLocked->isHidden());
    }

    void bindingTwiceWritesNothingAndUnbindingKeepsTheSettingsFile() {
        m_w->lbFormats->setCurrentRow(
            m_w->lbFormats->row(m_w->lbFormats->findItems(QStringLiteral("A4"), Qt::MatchExactly).value(0)));
        QCOMPARE(m_w->lbFormatName->text(), QStringLiteral("A4"));
        // Selects the named printer by its place in the dialog list, A, B then C. The check
        // assumes the dialog lists the printers in that order.
        auto choose = [](const QString& name) {
            OnNextDialog<TPrinterChoiceDialog>([name](TPrinterChoiceDialog* d) {
                QCOMPARE(d->windowTitle(), QStringLiteral("Выберите принтер для печати этого формата"));
                d->lbPrinterList->setCurrentRow(
                    int(QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}.indexOf(
                        name)));
                d->btOk->click();
            });
        };
        choose(QStringLiteral("A"));
        m_w->btAddPrinterToFormat->click();
        // A new binding is appended after the existing C section.
        QCOMPARE(TIniFile(PrintersIni(QStringLiteral("A4"))).ReadSections(),
                 (QStringList{QStringLiteral("C"), QStringLiteral("A")}));
        const QByteArray before = m_fx->readFile(QStringLiteral("Data/Formats/4134/Printers.ini"));
        choose(QStringLiteral("C"));
        // Binding C again, though it is already bound, must leave the file byte-identical.
        m_w->btAddPrinterToFormat->click();
        QCOMPARE(m_fx->readFile(QStringLiteral("Data/Formats/4134/Printers.ini")), before);

        // Unbinding C keeps its settings file, which comes back when C is bound again.
        m_fx->writeFile(QStringLiteral("Data/Formats/4134/43.prt"), "stored");
        m_w->clbPrinterList->setCurrentRow(0);
        QCOMPARE(m_w->lbSelectedPrinterName->text(), QStringLiteral("C"));
        // The delete asks first; Yes is queued so the unbinding goes ahead.
        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_w->btDeletePrinterFromFormat->click();
        QCOMPARE(m_fx->shownTexts().value(0), QStringLiteral("Удалить принтер «C»?"));
        QCOMPARE(TIniFile(PrintersIni(QStringLiteral("A4"))).ReadSections(),
                 QStringList{QStringLiteral("A")});
        // Removing C's section leaves the settings file with its contents untouched.
        QCOMPARE(m_fx->readFile(QStringLiteral("Data/Formats/4134/43.prt")), QByteArray("stored"));
    }

    void theDriversDialogSavesOnOkOnly() {
        QCOMPARE(chooseNext(), QStringLiteral("A"));
        const QString prt = PrinterSetupFile(Path.Formats, m_format, QStringLiteral("A"));
        // Rejecting the driver's dialog must not create A's setup file.
        OnNextDialog<TPrinterPropertiesDialog>([](TPrinterPropertiesDialog* d) { d->reject(); });
        m_w->Button1->click();
        QVERIFY(!QFileInfo::exists(prt));

        OnNextDialog<TPrinterPropertiesDialog>([](TPrinterPropertiesDialog* d) {
            // Index 1 is Photo's second paper, id 256. The option combo is found by the option's
            // name.
            d->cbPaper->setCurrentIndex(1);
            d->findChild<QComboBox*>(QStringLiteral("media-type"))->setCurrentIndex(1);
            d->accept();
        });
        m_w->Button1->click();
        QVERIFY(QFileInfo::exists(prt));
        // After OK, the file is written and the shared Printer() holds the new block.
        QCOMPARE(Printer().SettingsBlock().PaperSize(), 256);
        QCOMPARE(m_w->lbSelectedPrinterName->text(), QStringLiteral("A"));
        // The job the block asks for.
        const TJobTicket ticket = TPrinter::TicketFor(*Printer().CurrentDriver(), Printer().SettingsBlock());
        QCOMPARE(ticket.Paper.Media, QStringLiteral("4x6.Borderless"));
        QVERIFY(ticket.Options.contains({QStringLiteral("media-type"), QStringLiteral("Glossy")}));
    }

    void theColourDialogStoresOnOkAndReloadsOnCancel() {
        // ActiveICM on for A enables the colour dialog button once A is selected.
        TIniFile(PrintersIni(m_format)).WriteBool(QStringLiteral("A"), QStringLiteral("ActiveICM"), true);
        m_w->InitFormat(m_format);
        m_w->clbPrinterListClick();
        QCOMPARE(m_w->lbSelectedPrinterName->text(), QStringLiteral("A"));
        QVERIFY(m_w->btICMDialog->isEnabled());
        // The test sets a preview file that does not exist, and checks it is kept on Cancel and
        // replaced on OK.
        m_w->PreviewFileName = QStringLiteral("/no/such/sample.jpg");

        // Cancel: nothing stored; the printer's stored settings come back.
        CurrentICM.BlueGamma = 3.0f; // changed in memory only
        OnNextDialog<TColourDialog>([](TColourDialog* d) {
            d->cbGammaEnabled->setChecked(true);
            d->lbPreviewFileName->setText(QStringLiteral("/other.jpg"));
            d->btCancel->click();
        });
        m_w->btICMDialog->click();
        const TIniFile ini(PrintersIni(m_format));
        QVERIFY(!ini.ValueExists(QStringLiteral("A"), QStringLiteral("EnabledGamma")));
        QCOMPARE(CurrentICM.BlueGamma, 1.0f);
        QCOMPARE(m_w->PreviewFileName, QStringLiteral("/no/such/sample.jpg"));

        // OK: the dialog's settings and sample go to the printer's section.
        OnNextDialog<TColourDialog>([](TColourDialog* d) {
            d->cbGammaEnabled->setChecked(true);
            // The test unticks the gamma lock before setting red gamma alone.
            d->cbLockGamma->setChecked(false);
            d->seRedGamma->setValue(1.5);
            d->lbPreviewFileName->setText(QStringLiteral("/other.jpg"));
            d->btOK->click();
        });
        m_w->btICMDialog->click();
        // EnabledGamma is stored as "1". The red gamma is written with a comma, as "1,5".
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("EnabledGamma"), QString()),
                 QStringLiteral("1"));
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("RedGamma"), QString()),
                 QStringLiteral("1,5"));
        QVERIFY(CurrentICM.GammaEnabled);
        QCOMPARE(m_w->PreviewFileName, QStringLiteral("/other.jpg"));
    }

private:
    // Name of the format most tests bind and choose for. Its folder comes from NameToHex.
    const QString m_format = QStringLiteral("10x15");
    // Shared so tests can change or remove printers after the system is installed.
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<WindowFixture> m_fx;
    // Owned by the fixture; it is invalid once cleanup resets the fixture.
    TMainWindow* m_w = nullptr;
};

// Runs every private slot as a test, with init before and cleanup after each one.
QTEST_MAIN(TestPrinterBindings)
#include "test_printerbindings.moc"
