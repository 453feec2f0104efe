// The setup wizard on the real window, over fake printers: sizes offered in both modes, the formats and
// settings files it makes, and its flow.
#include "FakePrintSystem.h"
#include "WindowFixture.h"
#include "core/files/IniFile.h"
#include "core/formats/FormatStore.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {
// Only the name and the papers are set; every other field of the fake printer keeps its default.
TFakePrinter Printer(const QString& name, const QList<TPaper>& papers) {
    TFakePrinter p;
    p.Name = name;
    p.Papers = papers;
    return p;
}

// Checks each item whose text equals one of the lines exactly. Items not named are left as they
// were, not unchecked, and a line that matches no item is ignored without failing.
void Tick(QListWidget* list, const QStringList& lines) {
    for (int i = 0; i < list->count(); ++i)
        if (lines.contains(list->item(i)->text()))
            list->item(i)->setCheckState(Qt::Checked);
}

QString Value(const QString& file, const QString& section, const QString& key) {
    return TIniFile(file).ReadString(section, key, QStringLiteral("<none>"));
}

// The saved settings block of a printer in a format: its paper code, orientation and field mask.
struct SavedBlock {
    // The -1 defaults stay when the file cannot be opened, so a missing setup file shows up as
    // paper -1 rather than as a real paper code.
    int paper = -1;
    int orientation = -1;
    quint32 fields = 0;
};
// Skips the first 1540 bytes of the file and parses what follows as a TSettingsBlock. A file that
// cannot be opened gives the defaults of SavedBlock.
SavedBlock ReadBlock(const QString& prt) {
    QFile f(prt);
    SavedBlock b;
    if (!f.open(QIODevice::ReadOnly))
        return b;
    const QByteArray bytes = f.readAll();
    TSettingsBlock block(bytes.mid(1540));
    b.paper = block.PaperSize();
    b.orientation = block.Orientation();
    b.fields = block.Fields();
    return b;
}
} // namespace

class TestWizard : public QObject {
    Q_OBJECT

private:
    // The fake print system is installed before the fixture starts the window, so the window sees
    // only these printers. An empty settings argument writes no settings file at all, which is
    // what makes a first run. The seam is reset after Activated(), so message boxes shown while
    // starting don't count in Shown().
    void startWith(const QList<TFakePrinter>& printers,
                   const QByteArray& settings = "[Main]\r\nAutoStart=0\r\n") {
        m_system = std::make_shared<TFakePrintSystem>();
        for (const TFakePrinter& p : printers)
            m_system->AddPrinter(p);
        SetPrintSystem(m_system);
        m_fx = std::make_unique<WindowFixture>();
        if (!settings.isEmpty())
            m_fx->writeFile(QStringLiteral("QarnServer.ini"), settings);
        m_w = m_fx->start();
        QTRY_VERIFY(m_w->Activated());
        MessageBoxSeam::Reset();
    }
    // Runs the wizard: ticks printers, goes on, ticks sizes, creates.
    QStringList offered(const QStringList& printers) {
        m_w->Button6->click();
        Tick(m_w->clbPrinters, printers);
        m_w->Button7->click();
        // Returns the size lines exactly as offered, in list order, before any is ticked.
        return ListItems(m_w->clbPagesSize);
    }
    void create(const QStringList& sizes) {
        Tick(m_w->clbPagesSize, sizes);
        m_w->Button10->click();
    }

private Q_SLOTS:
    // The fixture, and with it the window, goes before the print system is cleared, so the window
    // never outlives the fake printers it was built over.
    void cleanup() {
        m_fx.reset();
        SetPrintSystem(nullptr);
    }

    // Paper sizes are given in tenths of a millimetre: 2100 × 2970 is offered as 210 × 297 mm and
    // 1020 × 1520 as 102 × 152. The 13x18 paper is the only one made without the last argument,
    // and it is the only line marked "(без полей)".
    void onePrinterMakesAFormatPerTickedPaper() {
        startWith(
            {Printer(QStringLiteral("Photo 1"), {FakePaper(QStringLiteral("A4"), 9, 2100, 2970, 300),
                                                 FakePaper(QStringLiteral("10x15"), 256, 1020, 1520, 300),
                                                 FakePaper(QStringLiteral("13x18"), 257, 1270, 1780)})});
        const QString a4Line = QStringLiteral("A4 — 210 × 297 мм — Photo 1");
        const QString photoLine = QStringLiteral("10x15 — 102 × 152 мм — Photo 1");
        QCOMPARE(
            offered({QStringLiteral("Photo 1")}),
            (QStringList{a4Line, photoLine, QStringLiteral("13x18 — 127 × 178 мм — Photo 1 (без полей)")}));
        // START stays off while the wizard is open.
        QVERIFY(!m_w->btSpoolStartStop->isEnabled());
        create({a4Line, photoLine});
        // After Button10 the wizard moves to its page 3.
        QCOMPARE(m_w->pcWizard->currentIndex(), 3);

        // Named by the photo size, or the millimetres for a size that is none.
        const QString a4 = QStringLiteral("210x297");
        // The format stores the longer side as Width (297) and the shorter as Height (210), and
        // all four margins are 3.
        const QString ini = FormatIniFile(Path.Formats, a4);
        QCOMPARE(Value(ini, QStringLiteral("Main"), QStringLiteral("Name")), a4);
        QCOMPARE(Value(ini, QStringLiteral("Main"), QStringLiteral("BillName")), a4);
        QCOMPARE(Value(ini, QStringLiteral("Main"), QStringLiteral("Width")), QStringLiteral("297"));
        QCOMPARE(Value(ini, QStringLiteral("Main"), QStringLiteral("Height")), QStringLiteral("210"));
        for (const char* margin : {"MarginLeft", "MarginTop", "MarginRight", "MarginBottom"})
            QCOMPARE(Value(ini, QStringLiteral("Main"), QString::fromLatin1(margin)), QStringLiteral("3"));
        // The printers file has one section per ticked printer, holding just these five keys in
        // this order.
        const TIniFile printers(PrintersIniFile(Path.Formats, a4));
        QCOMPARE(printers.ReadSections(), QStringList{QStringLiteral("Photo 1")});
        QCOMPARE(printers.ReadSection(QStringLiteral("Photo 1")),
                 (QStringList{QStringLiteral("Active"), QStringLiteral("ShiftX"), QStringLiteral("ShiftY"),
                              QStringLiteral("ShiftW"), QStringLiteral("ShiftH")}));
        // 102 × 152 mm is named 10x15 and, longer side first, has Width 152.
        QCOMPARE(Value(FormatIniFile(Path.Formats, QStringLiteral("10x15")), QStringLiteral("Main"),
                       QStringLiteral("Width")),
                 QStringLiteral("152"));

        // The saved block carries the printer's own paper code (9 for its A4), orientation 2 and
        // field mask 3.
        const SavedBlock block = ReadBlock(PrinterSetupFile(Path.Formats, a4, QStringLiteral("Photo 1")));
        QCOMPARE(block.paper, 9);
        QCOMPARE(block.orientation, 2);
        QCOMPARE(block.fields, 3u);

        // Each done line reads format - printer - paper(code) - width x height, with the longer
        // side first.
        const QString line = QStringLiteral("210x297 - Photo 1 - A4(9) - 297x210");
        QCOMPARE(ListItems(m_w->lbDone),
                 (QStringList{line, QStringLiteral("10x15 - Photo 1 - 10x15(256) - 152x102")}));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Создание свойств принтера > ") + line));
        // The formats list is sorted by name, so 10x15 comes before 210x297.
        QCOMPARE(ListItems(m_w->lbFormats), (QStringList{QStringLiteral("10x15"), a4}));

        // Button11 ends the wizard: the main tabs go to page 1, the wizard goes back to page 0,
        // and START is allowed again.
        m_w->Button11->click();
        QCOMPARE(m_w->pcMain->currentIndex(), 1);
        QCOMPARE(m_w->pcWizard->currentIndex(), 0);
        QVERIFY(m_w->btSpoolStartStop->isEnabled());
        QVERIFY(MessageBoxSeam::Shown().isEmpty()); // not a first run: no question
    }

    // 1524 × 1016 is 1016 × 1524 turned round, and 1525 differs from 1524 by 0.1 mm, so all five
    // papers merge into one 101,6 × 152,4 line. Names are listed in the order they appear, A's
    // papers before B's. C is not ticked, so its "Only" paper is left out.
    void severalPrintersShareSizesLongerSideFirst() {
        startWith({Printer(QStringLiteral("A"), {FakePaper(QStringLiteral("4x6"), 256, 1016, 1524),
                                                 FakePaper(QStringLiteral("A4"), 9, 2100, 2970),
                                                 FakePaper(QStringLiteral("Wide"), 257, 1524, 1016),
                                                 FakePaper(QStringLiteral("Odd"), 258, 1016, 1524)}),
                   Printer(QStringLiteral("B"), {FakePaper(QStringLiteral("A4 other"), 9, 2970, 2100),
                                                 FakePaper(QStringLiteral("10x15 Photo"), 260, 1524, 1016),
                                                 FakePaper(QStringLiteral("152,5"), 261, 1016, 1525)}),
                   Printer(QStringLiteral("C"), {FakePaper(QStringLiteral("Only"), 256, 1016, 1525)})});
        // A size offered turned round is the same size, and so is one within half a millimetre: one line
        // with every name.
        QCOMPARE(offered({QStringLiteral("A"), QStringLiteral("B")}),
                 (QStringList{QStringLiteral(
                                  "4x6, Wide, Odd, 10x15 Photo, 152,5 — 101,6 × 152,4 мм — A, B (без полей)"),
                              QStringLiteral("A4, A4 other — 210 × 297 мм — A, B (без полей)")}));

        // Back, another printer set: the list is built afresh.
        m_w->Button9->click();
        // Item 1 is B and item 2 is C, as the A, C line expected below shows.
        m_w->clbPrinters->item(1)->setCheckState(Qt::Unchecked);
        m_w->clbPrinters->item(2)->setCheckState(Qt::Checked);
        m_w->Button7->click();
        // Without B, A4 is offered for A alone.
        QCOMPARE(ListItems(m_w->clbPagesSize),
                 (QStringList{QStringLiteral("4x6, Wide, Odd, Only — 101,6 × 152,4 мм — A, C (без полей)"),
                              QStringLiteral("A4 — 210 × 297 мм — A (без полей)")}));

        // Back to A and B. Button10 is enabled only while at least one size is ticked.
        m_w->Button9->click();
        m_w->clbPrinters->item(2)->setCheckState(Qt::Unchecked);
        m_w->clbPrinters->item(1)->setCheckState(Qt::Checked);
        m_w->Button7->click();
        m_w->clbPagesSize->item(0)->setCheckState(Qt::Checked);
        QVERIFY(m_w->Button10->isEnabled());
        m_w->clbPagesSize->item(0)->setCheckState(Qt::Unchecked);
        QVERIFY(!m_w->Button10->isEnabled());
        m_w->clbPagesSize->item(0)->setCheckState(Qt::Checked);
        m_w->Button10->click();

        // Fractional millimetres are written with a decimal comma, longer side as Width.
        const QString name = QStringLiteral("10x15");
        QCOMPARE(Value(FormatIniFile(Path.Formats, name), QStringLiteral("Main"), QStringLiteral("Width")),
                 QStringLiteral("152,4"));
        QCOMPARE(Value(FormatIniFile(Path.Formats, name), QStringLiteral("Main"), QStringLiteral("Height")),
                 QStringLiteral("101,6"));
        // Both ticked printers share the one format.
        QCOMPARE(TIniFile(PrintersIniFile(Path.Formats, name)).ReadSections(),
                 (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // Each printer with its own paper of that size.
        QCOMPARE(ReadBlock(PrinterSetupFile(Path.Formats, name, QStringLiteral("A"))).paper, 256);
        // Each printer gets the first of its own papers of that size: A's 4x6 (256) is chosen over
        // Wide and Odd, and B's 10x15 Photo (260) over 152,5.
        QCOMPARE(ReadBlock(PrinterSetupFile(Path.Formats, name, QStringLiteral("B"))).paper, 260);
    }

    // Cost is written by hand between the two runs to show that a second run leaves keys it never
    // writes untouched.
    void runningAgainKeepsWhatItDoesNotWrite() {
        startWith({Printer(QStringLiteral("A"), {FakePaper(QStringLiteral("4x6"), 256, 1016, 1524)}),
                   Printer(QStringLiteral("B"), {FakePaper(QStringLiteral("4x6 B"), 256, 1016, 1524)}),
                   Printer(QStringLiteral("C"), {FakePaper(QStringLiteral("4x6 C"), 256, 1016, 1524)})});
        m_w->Button6->click();
        Tick(m_w->clbPrinters, {QStringLiteral("A"), QStringLiteral("B")});
        m_w->Button7->click();
        m_w->clbPagesSize->item(0)->setCheckState(Qt::Checked);
        m_w->Button10->click();
        const QString name = QStringLiteral("10x15");
        TIniFile(FormatIniFile(Path.Formats, name))
            .WriteString(QStringLiteral("Main"), QStringLiteral("Cost"), QStringLiteral("12,5"));
        m_w->Button11->click();

        // The name is taken: the new format gets the printer's name, the first one is left as it was.
        m_w->Button6->click();
        // A and C ask for the same 10x15 size again while that name is already in use.
        Tick(m_w->clbPrinters, {QStringLiteral("A"), QStringLiteral("C")});
        m_w->Button7->click();
        m_w->clbPagesSize->item(0)->setCheckState(Qt::Checked);
        m_w->Button10->click();
        QCOMPARE(Value(FormatIniFile(Path.Formats, name), QStringLiteral("Main"), QStringLiteral("Cost")),
                 QStringLiteral("12,5"));
        QCOMPARE(TIniFile(PrintersIniFile(Path.Formats, name)).ReadSections(),
                 (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // The second format is named after the taken name plus its first printer, yet its BillName
        // stays the plain size name.
        const QString second = QStringLiteral("10x15 - A");
        QCOMPARE(TIniFile(PrintersIniFile(Path.Formats, second)).ReadSections(),
                 (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
        QCOMPARE(
            Value(FormatIniFile(Path.Formats, second), QStringLiteral("Main"), QStringLiteral("BillName")),
            name);
    }

    // An empty settings argument means no settings file, so the window starts in first-run mode.
    void flowOnAFirstRunAndBack() {
        startWith({Printer(QStringLiteral("A"), {FakePaper(QStringLiteral("A4"), 9, 2100, 2970)})},
                  QByteArray());
        QVERIFY(m_w->FirstRun);
        // A format is added so that START is held off by the open wizard alone and not by an empty
        // format list.
        m_w->lbFormats->addItem(QStringLiteral("x")); // START would be allowed
        m_w->Button6->click();
        QCOMPARE(m_w->pcWizard->currentIndex(), 1);
        // Button7 stays off until a printer is ticked.
        QVERIFY(!m_w->Button7->isEnabled());
        QVERIFY(!m_w->btSpoolStartStop->isEnabled());
        QCOMPARE(m_w->sMemo1->toPlainText().split(QLatin1Char('\n')).size(), 34);
        // Button8 leaves the wizard from its first page and allows START again.
        m_w->Button8->click();
        QCOMPARE(m_w->pcWizard->currentIndex(), 0);
        QVERIFY(m_w->btSpoolStartStop->isEnabled());

        offered({QStringLiteral("A")});
        create({QStringLiteral("A4 — 210 × 297 мм — A (без полей)")});
        // The queued Yes answers the first-run question asked on finishing, which restarts the
        // wizard.
        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_w->Button11->click();
        QCOMPARE(m_fx->shownTexts(),
                 QStringList{QStringLiteral("Создать ещё один формат для другого принтера?")});
        // The wizard is shown again, on its printers page.
        QCOMPARE(m_w->pcMain->currentWidget(), m_w->pcWizard->parentWidget());
        QCOMPARE(m_w->pcWizard->currentIndex(), 1); // started again on the printer page
        QVERIFY(!m_w->btSpoolStartStop->isEnabled());
        // The restarted wizard begins with an empty done list.
        QVERIFY(ListItems(m_w->lbDone).isEmpty());
    }

private:
    // A shared pointer is kept so that the test can reach the fake printers, while SetPrintSystem
    // gets its own share.
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<WindowFixture> m_fx;
    // Points at the fixture's window and is only valid while m_fx lives. cleanup does not reset
    // it, so startWith sets it again before each use.
    TMainWindow* m_w = nullptr;
};

QTEST_MAIN(TestWizard)
#include "test_wizard.moc"
