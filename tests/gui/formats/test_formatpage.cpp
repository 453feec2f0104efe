// The format page on the real window: creating, renaming and deleting formats through its controls and
// dialog, and writing the page's edits back into the store.
#include "DialogDriver.h"
#include "WindowFixture.h"
#include "core/files/IniFile.h"
#include "core/formats/FormatStore.h"
#include "core/system/Path.h"
#include "gui/formats/FormatParamsDialog.h"
#include "gui/widgets/DecimalSpinBox.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// A fingerprint of every file under a folder: names, sizes, contents.
QByteArray TreeDigest(const QString& dir) {
    // Files are hashed in sorted path order, each path followed by its contents, so the digest
    // changes on any write, rename, addition or removal and not on listing order.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& file : files) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        hash.addData(file.toUtf8());
        hash.addData(f.readAll());
    }
    return hash.result();
}
} // namespace

class TestFormatPage : public QObject {
    Q_OBJECT

private:
    void addFormat(const QString& name, double w, double h, const QByteArray& printers = {}) {
        // Creates the format's folder and Format.ini directly through the store; the optional
        // printers go into Printers.ini in the folder named by NameToHex.
        QCOMPARE(CreateFormatFiles(Path.Formats, name, w, h, false, 0, QString()), TCreateResult::Created);
        if (!printers.isEmpty())
            m_fx->writeFile(QStringLiteral("Data/Formats/") + NameToHex(name) +
                                QStringLiteral("/Printers.ini"),
                            printers);
    }
    QString formatValue(const QString& format, const QString& key) const {
        return TIniFile(FormatIniFile(Path.Formats, format))
            .ReadString(QStringLiteral("Main"), key, QStringLiteral("<none>"));
    }
    void selectFormat(const QString& name) {
        // Selects the row by its text; a name not in the list gives row -1, which leaves the name
        // label unchanged, so the comparison fails.
        m_w->lbFormats->setCurrentRow(int(ListItems(m_w->lbFormats).indexOf(name)));
        QCOMPARE(m_w->lbFormatName->text(), name);
    }

private Q_SLOTS:
    void init() {
        // A new fixture per test: AutoStart=0 keeps the spooler stopped at startup, and checks
        // wait until the window is active.
        m_fx = std::make_unique<WindowFixture>();
        m_fx->writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
        m_w = m_fx->start();
        QTRY_VERIFY(m_w->Activated());
        MessageBoxSeam::Reset();
    }
    // Dropping the fixture closes the window and discards its files before the next test.
    void cleanup() { m_fx.reset(); }

    // Enter confirms from whichever field has the focus, a size typed there but not yet taken included.
    void newFormatDialogProposes152x102AndCreatesOnEnter_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        // Three fields times Return and Enter gives six rows.
        for (const char* field : {"ED", "seWidth", "seHeight"})
            for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
                QTest::addRow("%s, %s", field, key == Qt::Key_Return ? "Return" : "Enter")
                    << QString::fromLatin1(field) << key;
    }
    void newFormatDialogProposes152x102AndCreatesOnEnter() {
        QFETCH(QString, field);
        QFETCH(int, key);
        double proposedW = 0;
        double proposedH = 0;
        QString title;
        QString focused;
        bool stayedOpen = false;
        OnNextDialog<TFormatParamsDialog>([&](TFormatParamsDialog* d) {
            proposedW = d->seWidth->value();
            proposedH = d->seHeight->value();
            title = d->windowTitle();
            d->ED->setText(QStringLiteral("Фото 10x15"));
            // Types 101.6 into the height spin box's line edit without committing it, so Enter
            // must take the typed text as the height.
            d->seHeight->findChild<QLineEdit*>()->setText(QStringLiteral("101.6"));
            d->activateWindow();
            (void)QTest::qWaitForWindowActive(d); // focus goes to an active window only (slow machines)
            d->findChild<QWidget*>(field)->setFocus();
            if (QWidget* widget = QApplication::focusWidget()) {
                focused = widget->objectName();
                QTest::keyClick(widget, Qt::Key(key));
            }
            stayedOpen = d->isVisible();
            // Rejecting ends the dialog if the key did nothing, so the stayedOpen check below
            // fails instead of the test hanging.
            if (stayedOpen)
                d->reject(); // the key did nothing: the test fails below instead of waiting for ever
        });
        m_w->btCreateFormat->click();
        QCOMPARE(title, QStringLiteral("Параметры формата"));
        QCOMPARE(focused, field); // the spin box itself, not its line edit
        QVERIFY(!stayedOpen);
        // The dialog proposes 152 x 102; the height stored is the typed 101.6.
        QCOMPARE(proposedW, 152.0);
        QCOMPARE(proposedH, 102.0);
        // The folder name is NameToHex of the new name.
        QVERIFY(QFileInfo::exists(
            m_fx->path(QStringLiteral("Data/Formats/42443E44243E203130783135/Format.ini"))));
        QCOMPARE(formatValue(QStringLiteral("Фото 10x15"), QStringLiteral("Height")),
                 QStringLiteral("101,6"));
        QCOMPARE(ListItems(m_w->lbFormats), QStringList{QStringLiteral("Фото 10x15")});
        QCOMPARE(m_w->lbFormatName->text(), QStringLiteral("Фото 10x15"));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Сохранение формата > Фото 10x15 - 152x101,6")));
        // Starting the spooler is enabled once at least one format exists.
        QVERIFY(m_w->btSpoolStartStop->isEnabled());
    }

    void escapeCancelsAndAnEmptyNameCreatesNothing() {
        OnNextDialog<TFormatParamsDialog>([](TFormatParamsDialog* d) {
            d->ED->setText(QStringLiteral("X"));
            // Escape cancels even after a name was typed; the empty Formats folder checked later
            // proves nothing was created.
            QTest::keyClick(d->ED, Qt::Key_Escape);
        });
        m_w->btCreateFormat->click();
        // OK without a name, or with a name taken, says what is wrong and keeps the dialog open.
        addFormat(QStringLiteral("13x18"), 178, 127);
        m_w->LoadPrintFormats();
        QStringList said;
        OnNextDialog<TFormatParamsDialog>([&said](TFormatParamsDialog* d) {
            d->ED->clear();
            d->sButton1->click();
            said << (d->isVisible() ? d->lbNameError->text() : QStringLiteral("<closed>"));
            // Blanks are trimmed and the case differs from the existing 13x18, yet the name is
            // refused as taken, and the message quotes the trimmed input.
            d->ED->setText(QStringLiteral(" 13X18 "));
            d->sButton1->click();
            said << (d->isVisible() ? d->lbNameError->text() : QStringLiteral("<closed>"));
            d->sButton2->click();
        });
        m_w->btCreateFormat->click();
        QCOMPARE(said, (QStringList{QStringLiteral("Введите имя формата."),
                                    QStringLiteral("Формат «13X18» уже есть: введите другое имя.")}));
        QCOMPARE(ListItems(m_w->lbFormats), QStringList{QStringLiteral("13x18")});
        // With the only format deleted by hand, reloading empties the list and leaves no folder
        // behind from the cancelled dialogs.
        QDir(FormatDir(Path.Formats, QStringLiteral("13x18"))).removeRecursively();
        m_w->LoadPrintFormats();
        QCOMPARE(m_w->lbFormats->count(), 0);
        QVERIFY(QDir(Path.Formats).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(MessageBoxSeam::Shown().isEmpty());
    }

    // The printer the engine chose for a picture of another format: the list follows the page.
    void theListAndThePageShowTheSameFormat() {
        addFormat(QStringLiteral("10x15"), 152, 102, "[Epson]\r\nActive=1\r\n");
        addFormat(QStringLiteral("15x20"), 203, 152, "[Epson]\r\nActive=1\r\n");
        m_w->LoadPrintFormats();
        selectFormat(QStringLiteral("10x15"));
        // Signals a printer choice for another format; the page switches to that format and the
        // list selection follows. QTRY waits for the change to arrive.
        Q_EMIT m_w->Engine->printerChosen(QStringLiteral("15x20"), QStringLiteral("Epson"));
        QTRY_COMPARE(m_w->lbFormatName->text(), QStringLiteral("15x20"));
        QCOMPARE(m_w->lbFormats->currentItem()->text(), QStringLiteral("15x20"));
    }

    void aTakenFolderIsReported() {
        addFormat(QStringLiteral("Bб"), 10, 10);
        // The test expects Ф1 to map onto the folder that already holds Bб: creation is refused
        // with an error box and Bб's Format.ini keeps its width.
        m_w->CreateNewFormat(QStringLiteral("Ф1"), 20, 20, false, 0, QString());
        QCOMPARE(m_fx->shownTexts(),
                 QStringList{QStringLiteral("Формат «Ф1» уже существует!\r\nВведите другое имя формата.")});
        QCOMPARE(MessageBoxSeam::Shown().value(0).kind, TBoxKind::Error);
        QCOMPARE(formatValue(QStringLiteral("Bб"), QStringLiteral("Width")), QStringLiteral("10"));
    }

    void renameAndResizeThroughTheDialog() {
        addFormat(QStringLiteral("10x15"), 152, 102, "[Epson]\r\nActive=1\r\n");
        addFormat(QStringLiteral("A4"), 297, 210);
        m_w->LoadPrintFormats();
        selectFormat(QStringLiteral("10x15"));

        // Size only: the box names the same format twice.
        OnNextDialog<TFormatParamsDialog>([](TFormatParamsDialog* d) {
            QCOMPARE(d->ED->text(), QStringLiteral("10x15"));
            QCOMPARE(d->seWidth->value(), 152.0);
            // 152 becomes 152.4 with the name unchanged, so the box shows the same name on both
            // sides with the old and new sizes.
            d->seWidth->setValue(152.4);
            d->sButton1->click();
        });
        m_w->btEditFormat->click();
        const QString sizeBox = QStringLiteral(
            "Успешное изменение параметров формата\r\nс 10x15 (152x102)\r\nна 10x15 (152,4x102)");
        QCOMPARE(m_fx->shownTexts(), QStringList{sizeBox});
        // The log holds the same text with each line break replaced by a space.
        QVERIFY(
            m_fx->logTexts().contains(QString(sizeBox).replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
        QCOMPARE(m_w->lbFormatName->text(), QStringLiteral("10x15"));

        // No change at all: no box, the list is reloaded.
        MessageBoxSeam::Reset();
        OnNextDialog<TFormatParamsDialog>([](TFormatParamsDialog* d) { d->sButton1->click(); });
        m_w->btEditFormat->click();
        QVERIFY(MessageBoxSeam::Shown().isEmpty());

        // Onto another format: the dialog says so and stays; cancelled, nothing moves.
        QString said;
        OnNextDialog<TFormatParamsDialog>([&said](TFormatParamsDialog* d) {
            d->ED->setText(QStringLiteral("A4"));
            // Renaming onto A4 shows the error under the name and keeps the dialog open;
            // cancelling leaves both formats' files as they were.
            d->sButton1->click();
            said = d->lbNameError->text();
            d->sButton2->click();
        });
        m_w->btEditFormat->click();
        QCOMPARE(said, QStringLiteral("Формат «A4» уже есть: введите другое имя."));
        QVERIFY(MessageBoxSeam::Shown().isEmpty());
        QCOMPARE(formatValue(QStringLiteral("A4"), QStringLiteral("Width")), QStringLiteral("297"));
        // Still 152,4 from the first step.
        QCOMPARE(formatValue(QStringLiteral("10x15"), QStringLiteral("Width")), QStringLiteral("152,4"));

        // A new name moves the folder with its printers.
        MessageBoxSeam::Reset();
        selectFormat(QStringLiteral("10x15"));
        OnNextDialog<TFormatParamsDialog>([](TFormatParamsDialog* d) {
            d->ED->setText(QStringLiteral("Фото"));
            d->sButton1->click();
        });
        m_w->btEditFormat->click();
        // The folder moves under its new name together with its Printers.ini; the list is sorted
        // and the printer list survives the move.
        QCOMPARE(ListItems(m_w->lbFormats), (QStringList{QStringLiteral("A4"), QStringLiteral("Фото")}));
        QCOMPARE(m_w->lbFormatName->text(), QStringLiteral("Фото"));
        QCOMPARE(ListItems(m_w->clbPrinterList), QStringList{QStringLiteral("Epson")});
    }

    // A name typed with blanks at its ends is made trimmed; one made so before opens and deletes.
    void namesWithBlanksAtTheirEnds() {
        OnNextDialog<TFormatParamsDialog>([](TFormatParamsDialog* d) {
            // Blanks at the ends are trimmed before the format is created; the width shown is the
            // proposed 152.
            d->ED->setText(QStringLiteral(" Lead "));
            d->sButton1->click();
        });
        m_w->btCreateFormat->click();
        QCOMPARE(ListItems(m_w->lbFormats), QStringList{QStringLiteral("Lead")});
        QCOMPARE(m_w->lbFormatName->text(), QStringLiteral("Lead"));
        QCOMPARE(m_w->lbFormatWidth->text(), QStringLiteral("152"));

        const QString old = QStringLiteral("Data/Formats/") + NameToHex(QStringLiteral("Trail "));
        // A folder made by hand under the untrimmed name. It lists as Trail, shows its own sizes
        // and printer, and deletion removes the folder found by that untrimmed name.
        m_fx->writeFile(old + QStringLiteral("/Format.ini"),
                        "[Main]\r\nName=Trail \r\nWidth=203,2\r\nHeight=152,4\r\n");
        m_fx->writeFile(old + QStringLiteral("/Printers.ini"), "[Epson]\r\nActive=1\r\n");
        m_w->LoadPrintFormats();
        selectFormat(QStringLiteral("Trail"));
        QCOMPARE(m_w->lbFormatWidth->text(), QStringLiteral("203,2"));
        QCOMPARE(m_w->lbFormatHeight->text(), QStringLiteral("152,4"));
        QCOMPARE(ListItems(m_w->clbPrinterList), QStringList{QStringLiteral("Epson")});
        MessageBoxSeam::Reset();
        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_w->btDeleteFormat->click();
        QCOMPARE(m_fx->shownTexts(),
                 QStringList{QStringLiteral("Вы действительно хотите удалить формат «Trail»?")});
        QVERIFY(!QFileInfo::exists(m_fx->path(old)));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Удаление формата «Trail».")));
        QCOMPARE(ListItems(m_w->lbFormats), QStringList{QStringLiteral("Lead")});
    }

    void deleteAsksAndTakesEverythingAlong() {
        addFormat(QStringLiteral("A4"), 297, 210, "[Epson]\r\nActive=1\r\n");
        // An extra file in the format's folder; deletion must remove it along with the folder.
        m_fx->writeFile(QStringLiteral("Data/Formats/4134/4550.prt"), "block");
        m_w->LoadPrintFormats();
        selectFormat(QStringLiteral("A4"));
        // No keeps everything; the next click, answered Yes, removes the whole folder.
        MessageBoxSeam::QueueAnswer(QMessageBox::No);
        m_w->btDeleteFormat->click();
        QVERIFY(QFileInfo::exists(m_fx->path(QStringLiteral("Data/Formats/4134/4550.prt"))));
        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_w->btDeleteFormat->click();
        QCOMPARE(m_fx->shownTexts().value(0),
                 QStringLiteral("Вы действительно хотите удалить формат «A4»?"));
        QVERIFY(!QFileInfo::exists(m_fx->path(QStringLiteral("Data/Formats/4134"))));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Удаление формата «A4».")));
        QCOMPARE(m_w->lbFormats->count(), 0);
        QVERIFY(m_w->lbFormatName->text().isEmpty());
        // With no format left, the name label clears and starting the spooler is disabled.
        QVERIFY(!m_w->btSpoolStartStop->isEnabled());
    }

    void loadingFormatsWritesNothing() {
        addFormat(QStringLiteral("A4"), 297, 210, "[Epson]\r\nActive=1\r\n[Canon]\r\nActive=0\r\n");
        m_fx->writeFile(QStringLiteral("Data/Formats/4134/Format.ini"),
                        "[Main]\r\nName=A4\r\nWidth=297\r\nHeight=210\r\nCost=12,345\r\nMarginTop=1,5\r\n");
        addFormat(QStringLiteral("B5"), 250, 176);
        m_w->LoadPrintFormats();
        // The digest is taken before any selection, so showing the format and switching away and
        // back must write nothing.
        const QByteArray before = TreeDigest(Path.Formats);
        selectFormat(QStringLiteral("A4"));
        // The stored 12,345 is shown with two decimals as 12.34, halves rounding to even.
        QCOMPARE(m_w->seFormatCost->value(), 12.34); // two places, halves to even
        QCOMPARE(m_w->seMarginTop->value(), 1.5);
        // Absent from Format.ini, the left margin shows 3.
        QCOMPARE(m_w->seMarginLeft->value(), 3.0);
        QCOMPARE(m_w->lbFormatWidth->text(), QStringLiteral("297"));
        // Printers are listed in file order, with ticks taken from each section's Active value.
        QCOMPARE(ListItems(m_w->clbPrinterList),
                 (QStringList{QStringLiteral("Epson"), QStringLiteral("Canon")}));
        QCOMPARE(m_w->clbPrinterList->item(0)->checkState(), Qt::Checked);
        QCOMPARE(m_w->clbPrinterList->item(1)->checkState(), Qt::Unchecked);
        selectFormat(QStringLiteral("B5"));
        selectFormat(QStringLiteral("A4"));
        QCOMPARE(TreeDigest(Path.Formats), before);
    }

    void editsOfThePageAreStored() {
        addFormat(QStringLiteral("A4"), 297, 210, "[Epson]\r\nActive=1\r\n[Canon]\r\nActive=0\r\n");
        m_w->LoadPrintFormats();
        selectFormat(QStringLiteral("A4"));
        m_w->seFormatCost->setValue(12.5);
        // A spin box change is written to Format.ini at once, with a decimal comma.
        QCOMPARE(formatValue(QStringLiteral("A4"), QStringLiteral("Cost")), QStringLiteral("12,5"));
        m_w->seMarginRight->setValue(2.5);
        const TIniFile ini(FormatIniFile(Path.Formats, QStringLiteral("A4")));
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("MarginRight"), QString()),
                 QStringLiteral("2,5"));
        // Writing the right margin also writes the other margins at their shown value of 3.
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("MarginLeft"), QString()),
                 QStringLiteral("3"));
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("MarginBottom"), QString()),
                 QStringLiteral("3"));

        m_w->edBillName->setFocus();
        m_w->edBillName->setText(QStringLiteral("Фото А4"));
        QFocusEvent out(QEvent::FocusOut);
        // The bill name is stored on focus-out, so the event is sent by hand after typing.
        QCoreApplication::sendEvent(m_w->edBillName, &out);
        QCOMPARE(formatValue(QStringLiteral("A4"), QStringLiteral("BillName")), QStringLiteral("Фото А4"));

        // Ticking a printer that is not the selected one records the tick in its own section.
        m_w->clbPrinterList->item(1)->setCheckState(Qt::Checked);
        const TIniFile printers(PrintersIniFile(Path.Formats, QStringLiteral("A4")));
        QCOMPARE(printers.ReadString(QStringLiteral("Canon"), QStringLiteral("Active"), QString()),
                 QStringLiteral("1"));
        QCOMPARE(printers.ReadString(QStringLiteral("Epson"), QStringLiteral("Active"), QString()),
                 QStringLiteral("1"));
    }

    void aFormatWithoutANameStopsTheSpooler() {
        m_w->lbFormats->addItem(QStringLiteral("x"));
        m_w->btSpoolStartStopClick();
        // A format with an empty name logs a format error and leaves the spooler inactive, even
        // after the start button was pressed.
        m_w->InitFormat(QString());
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Ошибка формата.")));
        QVERIFY(!m_w->Engine->SpoolActive);
    }

private:
    // Created in init and reset in cleanup; m_w points at the window the fixture owns.
    std::unique_ptr<WindowFixture> m_fx;
    TMainWindow* m_w = nullptr;
};

QTEST_MAIN(TestFormatPage)
#include "test_formatpage.moc"
