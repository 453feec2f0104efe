// Orders printed end to end through the real window, the real CUPS print system and the private
// scheduler of the "cups" fixture: the printers' turns, what each job carries, the page that reaches
// the queue, colour, failures and test mode.
#include "CupsJobs.h"
#include "DialogDriver.h"
#include "WindowFixture.h"
#include "core/files/IniFile.h"
#include "core/formats/FormatStore.h"
#include "core/printing/PageRaster.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"
#include "gui/formats/PrinterPropertiesDialog.h"
#include "gui/main/TestPageDialog.h"
#include "gui/widgets/ImageView.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QUuid>
#include <lcms2.h>

namespace {
bool IsWhite(const TRgb& c) {
    return c.R > 250 && c.G > 250 && c.B > 250;
}

// The page column (portrait sheet row) where a landscape page's picture starts on the middle row: the
// page's left edge lies on the sheet's bottom edge.
int FirstPictureColumnOfLandscapePage(const TSpooledDocument& d) {
    const int x = d.Width() / 2; // the page's middle row
    for (int y = d.Height() - 1; y >= 0; --y)
        if (!IsWhite(PixelAt(d, x, y)))
            return d.Height() - 1 - y;
    return -1;
}

TRgb Transformed(const char* inputProfile, TRgb colour) {
    cmsHPROFILE in = cmsOpenProfileFromFile(inputProfile, "r");
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    unsigned char px[3] = {colour.R, colour.G, colour.B};
    unsigned char result[3] = {};
    cmsDoTransform(t, px, result, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return {result[0], result[1], result[2]};
}

const char* const kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
} // namespace

class TestPrinting : public QObject {
    Q_OBJECT

private:
    // A picture of one colour and its settings file, written long enough ago to count as complete.
    void addPicture(const QString& order, const QString& name, TRgb colour, QSize size = QSize(600, 400),
                    int copies = 1) {
        QImage image(size, QImage::Format_RGB888);
        image.fill(QColor(colour.R, colour.G, colour.B));
        const QString dir = QStringLiteral("ToPrint/") + order;
        QDir().mkpath(m_fx->path(dir));
        QVERIFY(image.save(m_fx->path(dir + QLatin1Char('/') + name), "BMP"));
        m_fx->writeFile(
            dir + QLatin1Char('/') + name + QStringLiteral(".ini"),
            QStringLiteral("[Main]\r\nFormat=%1\r\nCopies=%2\r\n").arg(m_format).arg(copies).toUtf8());
        m_fx->age(dir + QLatin1Char('/') + name);
        m_fx->age(dir + QLatin1Char('/') + name + QStringLiteral(".ini"));
        m_fx->age(dir); // the order arrived whole long ago
    }
    // Makes formats with the wizard for the ticked printers and the size line that holds the text.
    void wizard(const QStringList& printers, const QString& line) {
        m_w->Button6->click();
        for (int i = 0; i < m_w->clbPrinters->count(); ++i)
            if (printers.contains(m_w->clbPrinters->item(i)->text()))
                m_w->clbPrinters->item(i)->setCheckState(Qt::Checked);
        m_w->Button7->click();
        const auto lines = m_w->clbPagesSize->findItems(line, Qt::MatchContains);
        QVERIFY2(!lines.isEmpty(), qPrintable(line));
        lines.first()->setCheckState(Qt::Checked);
        m_w->Button10->click();
        m_w->Button11->click();
    }
    QString order(const QString& name) const { return m_run + QLatin1Char('-') + name; }
    void printAll() {
        if (!m_w->Engine->SpoolActive)
            m_w->btSpoolStartStopClick();
        QTRY_VERIFY_WITH_TIMEOUT(QDir(Path.ToPrint).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty() ||
                                     !m_w->Engine->SpoolActive,
                                 60000);
    }
    TSpooledDocument spooled(const TCupsJobInfo& job) {
        QString error;
        const auto done = WaitForJobEnd(job.Id, &error);
        if (!done)
            qWarning() << error;
        const auto document = ReadSpooled(job.Id, &error);
        if (!document)
            qWarning() << error;
        return document.value_or(TSpooledDocument{});
    }

private Q_SLOTS:
    void init() {
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
        m_fx = std::make_unique<WindowFixture>();
        m_fx->writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
        m_w = m_fx->start();
        QTRY_VERIFY(m_w->WorkerRunning());
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    }
    void cleanup() { m_fx.reset(); }

    void ordersGoToThePrintersInTurnWithTheirOwnPaper() {
        // One line for the size both printers have, each with its own paper; the format named as shops do.
        m_format = QStringLiteral("10x15");
        wizard({QStringLiteral("Photo_Alpha"), QStringLiteral("Photo_Beta")},
               QStringLiteral("101,6 × 152,4 мм — Photo_Alpha, Photo_Beta"));
        addPicture(order(QStringLiteral("1")), QStringLiteral("1.bmp"), {200, 0, 0}, QSize(600, 400), 2);
        addPicture(order(QStringLiteral("1")), QStringLiteral("2.bmp"), {0, 200, 0}, QSize(600, 400), 2);
        addPicture(order(QStringLiteral("1")), QStringLiteral("3.bmp"), {0, 0, 200}, QSize(600, 400), 2);
        addPicture(order(QStringLiteral("2")), QStringLiteral("1.bmp"), {90, 90, 0}, QSize(600, 400), 1);
        printAll();
        QVERIFY2(m_w->Engine->SpoolActive, qPrintable(m_fx->logTexts().join(QLatin1Char('\n'))));

        const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
        QStringList seen;
        for (const TCupsJobInfo& job : jobs)
            seen << job.Name + QStringLiteral(" @ ") + job.Printer;
        QCOMPARE(seen, (QStringList{order(QStringLiteral("1/1.bmp @ Photo_Alpha")),
                                    order(QStringLiteral("1/2.bmp @ Photo_Beta")),
                                    order(QStringLiteral("1/3.bmp @ Photo_Alpha")),
                                    order(QStringLiteral("2/1.bmp @ Photo_Beta"))}));
        const auto first = ReadJob(jobs[0].Id);
        QVERIFY(first);
        QCOMPARE(first->Copies, 2);
        QCOMPARE(first->Media, QStringLiteral("4x6")); // Photo_Alpha's "10x15"
        QCOMPARE(ReadJob(jobs[1].Id)->Media, QStringLiteral("4x6"));
        QCOMPARE(ReadJob(jobs[3].Id)->Copies, 1);

        // The sheet at the printer's resolution, the picture's colour on it, the margins white.
        const TSpooledDocument alpha = spooled(jobs[0]);
        QCOMPARE(alpha.Width(), 1200);
        QCOMPARE(alpha.Height(), 1800);
        QCOMPARE(PixelAt(alpha, 600, 900), (TRgb{200, 0, 0}));
        QVERIFY(IsWhite(PixelAt(alpha, 2, 2)));
        const TSpooledDocument beta = spooled(jobs[1]);
        QCOMPARE(beta.Width(), 2400);
        QCOMPARE(beta.Height(), 3600);
        QCOMPARE(PixelAt(beta, 1200, 1800), (TRgb{0, 200, 0}));
        // Everything printed is gone, with its order folders.
        QVERIFY(QDir(Path.ToPrint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // "20x15" is declared wider than tall (576 x 432 pt): its format is 203,2 x 152,4 and the page that
    // goes out has that shape, so a picture of that shape is printed whole, both of its halves.
    void aPaperDeclaredWiderThanTallKeepsTheFormatsShape() {
        m_format = QStringLiteral("15x20");
        wizard({QStringLiteral("Photo_Alpha")}, QStringLiteral("20x15 — 152,4 × 203,2 мм"));
        const TIniFile format(FormatIniFile(Path.Formats, m_format));
        QCOMPARE(format.ReadString(QStringLiteral("Main"), QStringLiteral("Width"), QString()),
                 QStringLiteral("203,2"));
        QCOMPARE(format.ReadString(QStringLiteral("Main"), QStringLiteral("Height"), QString()),
                 QStringLiteral("152,4"));
        const QString order = this->order(QStringLiteral("wide"));
        addPicture(order, QStringLiteral("p.bmp"), {200, 0, 0}, QSize(2400, 1800));
        QImage halves(m_fx->path(QStringLiteral("ToPrint/") + order + QStringLiteral("/p.bmp")));
        QPainter(&halves).fillRect(QRect(1200, 0, 1200, 1800), QColor(0, 0, 200));
        QVERIFY(
            halves.save(m_fx->path(QStringLiteral("ToPrint/") + order + QStringLiteral("/p.bmp")), "BMP"));
        m_fx->age(QStringLiteral("ToPrint/") + order + QStringLiteral("/p.bmp"));
        printAll();
        QVERIFY2(m_w->Engine->SpoolActive, qPrintable(m_fx->logTexts().join(QLatin1Char('\n'))));

        const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
        QCOMPARE(jobs.size(), 1);
        const auto job = WaitForJobEnd(jobs.first().Id);
        QVERIFY(job);
        QCOMPARE(job->Media, QStringLiteral("8x6"));
        const TSpooledDocument sheet = spooled(jobs.first());
        QCOMPARE(sheet.Width(), 2400); // the sheet as the queue declares it, at 300 dpi
        QCOMPARE(sheet.Height(), 1800);
        // The page is the sheet itself: the red half on the left, the blue half on the right.
        QCOMPARE(PixelAt(sheet, 300, 900), (TRgb{200, 0, 0}));
        QCOMPARE(PixelAt(sheet, 1100, 900), (TRgb{200, 0, 0}));
        QCOMPARE(PixelAt(sheet, 1400, 900), (TRgb{0, 0, 200}));
        QCOMPARE(PixelAt(sheet, 2300, 900), (TRgb{0, 0, 200}));
    }

    void theLeftCorrectionMovesThePicture() {
        m_format = QStringLiteral("10x15");
        wizard({QStringLiteral("Photo_Beta")}, QStringLiteral("Фото 4x6"));

        addPicture(order(QStringLiteral("a")), QStringLiteral("p.bmp"), {20, 20, 120});
        printAll();
        TIniFile(PrintersIniFile(Path.Formats, m_format))
            .WriteString(QStringLiteral("Photo_Beta"), QStringLiteral("ShiftX"), QStringLiteral("2"));
        addPicture(order(QStringLiteral("b")), QStringLiteral("p.bmp"), {20, 20, 120});
        printAll();
        const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
        QCOMPARE(jobs.size(), 2);
        const int plain = FirstPictureColumnOfLandscapePage(spooled(jobs[0]));
        const int shifted = FirstPictureColumnOfLandscapePage(spooled(jobs[1]));
        QVERIFY(plain >= 0);
        QCOMPARE(shifted - plain, 47); // round(600 / 25.4 x 2)
    }

    void colourManagementOnlyWhenTheSwitchIsOn() {
        m_format = QStringLiteral("10x15");
        wizard({QStringLiteral("Photo_Beta")}, QStringLiteral("Фото 4x6"));
        TIniFile printers(PrintersIniFile(Path.Formats, m_format));
        printers.WriteString(QStringLiteral("Photo_Beta"), QStringLiteral("EnabledICC"), QStringLiteral("1"));
        printers.WriteString(QStringLiteral("Photo_Beta"), QStringLiteral("InputProfileFileName"),
                             QString::fromLatin1(kAdobeRgb));
        const TRgb colour{40, 180, 90};

        addPicture(order(QStringLiteral("off")), QStringLiteral("p.bmp"), colour); // ActiveICM is 0
        printAll();
        printers.WriteString(QStringLiteral("Photo_Beta"), QStringLiteral("ActiveICM"), QStringLiteral("1"));
        addPicture(order(QStringLiteral("on")), QStringLiteral("p.bmp"), colour);
        printAll();

        const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(PixelAt(spooled(jobs[0]), 1200, 1800), colour);
        const TRgb expected = Transformed(kAdobeRgb, colour);
        QVERIFY(!(expected == colour));
        QCOMPARE(PixelAt(spooled(jobs[1]), 1200, 1800), expected);
    }

    void anUndecodablePictureStopsTheSpoolerAndStays() {
        m_format = QStringLiteral("10x15");
        wizard({QStringLiteral("Photo_Beta")}, QStringLiteral("Фото 4x6"));
        addPicture(order(QStringLiteral("bad")), QStringLiteral("p.bmp"), {1, 2, 3});
        const QString picture = Path.ToPrint + order(QStringLiteral("bad")) + QStringLiteral("/p.bmp");
        QFile broken(picture);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("BM this is no picture");
        broken.close();
        m_fx->age(QStringLiteral("ToPrint/") + order(QStringLiteral("bad")) + QStringLiteral("/p.bmp"));
        m_w->btSpoolStartStopClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_w->Engine->SpoolActive, 30000);
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Ошибка отправки в печать: ") +
                                          order(QStringLiteral("bad/p.bmp"))));
        QVERIFY(QFileInfo::exists(picture));
        QVERIFY(JobsNamed(m_run).isEmpty());
    }

    void testModeShowsThePageAndSendsNothing() {
        m_format = QStringLiteral("10x15");
        wizard({QStringLiteral("Photo_Beta")}, QStringLiteral("Фото 4x6"));
        addPicture(order(QStringLiteral("t")), QStringLiteral("p.bmp"), {10, 120, 10});
        m_w->cbTestPrint->setChecked(true);
        QString caption;
        QSize page;
        QImage before, after;
        OnNextDialog<TTestPageDialog>(
            [&](TTestPageDialog* form) {
                caption = form->windowTitle();
                page = form->IM->Image().size();
                // The main window shows the picture before and after the colour steps meanwhile.
                before = m_w->IM->Image();
                after = m_w->imToPrint->Image();
                form->close();
            },
            3000);
        printAll();
        QCOMPARE(caption, order(QStringLiteral("t/p.bmp")) + QStringLiteral(" - Предварительный просмотр"));
        QCOMPARE(page, QSize(3600, 2400)); // the whole landscape page at 600 dpi
        QVERIFY(!before.isNull() && !after.isNull());
        QCOMPARE(QColor(before.pixel(before.width() / 2, before.height() / 2)), QColor(10, 120, 10));
        QCOMPARE(QColor(after.pixel(after.width() / 2, after.height() / 2)), QColor(10, 120, 10));
        QVERIFY(!QFileInfo::exists(Path.ToPrint + order(QStringLiteral("t"))));
        QVERIFY(JobsNamed(m_run).isEmpty());
        QVERIFY(m_w->cbTestPrint->isEnabled());
    }

    // A printer of a format without settings saved for it (bound by "Добавить принтер"): the format page
    // says it prints with the driver's settings, and its picture goes out on the format's paper, not on
    // the paper the last picture left.
    void aPrinterWithoutSavedSettingsUsesTheDriversOnTheFormatsPaper() {
        m_format = QStringLiteral("10x15");
        wizard({QStringLiteral("Photo_Beta")}, QStringLiteral("Фото 4x6"));
        QVERIFY(QFile::remove(PrinterSetupFile(Path.Formats, m_format, QStringLiteral("Photo_Beta"))));
        m_w->LoadPrintFormats();
        const auto listed = m_w->lbFormats->findItems(m_format, Qt::MatchExactly);
        QVERIFY(!listed.isEmpty());
        m_w->lbFormats->setCurrentItem(listed.first());
        QTRY_COMPARE(m_w->lbPrinterSettingsSource->text(), QStringLiteral("Настройки драйвера по умолчанию"));
        addPicture(order(QStringLiteral("d")), QStringLiteral("p.bmp"), {10, 10, 200});
        printAll();
        const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
        QCOMPARE(jobs.size(), 1);
        const auto job = WaitForJobEnd(jobs.first().Id);
        QVERIFY(job);
        QCOMPARE(job->Media, QStringLiteral("4x6"));
    }

    // The queue page: each order with its progress (0/3, 1/3, 2/3, then gone), the order in hand marked,
    // a picture that waits says why; rows are updated in place, so the operator's selection stays.
    void theQueuePageShowsProgressAndWhyPicturesWait() {
        m_format = QStringLiteral("10x15");
        wizard({QStringLiteral("Photo_Beta")}, QStringLiteral("Фото 4x6"));
        const QString order = this->order(QStringLiteral("q"));
        for (const char* name : {"1.bmp", "2.bmp", "3.bmp"})
            addPicture(order, QString::fromLatin1(name), {200, 20, 20}, QSize(60, 40), 2);
        // An order whose picture has no settings file waits, and says so.
        const QString waiting = this->order(QStringLiteral("z"));
        m_fx->writeFile(QStringLiteral("ToPrint/") + waiting + QStringLiteral("/x.bmp"), "BM");
        m_fx->age(QStringLiteral("ToPrint/") + waiting + QStringLiteral("/x.bmp"));
        m_fx->age(QStringLiteral("ToPrint/") + waiting);
        const auto row = [&](const QString& name) -> QTreeWidgetItem* {
            const auto found = m_w->tvQueue->findItems(name, Qt::MatchExactly);
            return found.isEmpty() ? nullptr : found.first();
        };
        m_w->pcMain->setCurrentIndex(0); // the queue page is looked at
        QTRY_VERIFY_WITH_TIMEOUT(row(waiting) && row(order), 10000);
        QCOMPARE(row(order)->text(1), QStringLiteral("0/3"));
        QCOMPARE(row(order)->text(2), QStringLiteral("0/6"));
        // The picture is quiet a second after the queue first saw it: until then it shows as being written.
        QTRY_COMPARE(row(waiting)->child(0)->text(3), QStringLiteral("нет файла параметров"));
        QTreeWidgetItem* selected = row(waiting);
        m_w->tvQueue->setCurrentItem(selected);

        // Test mode: the worker waits at each picture's page; the progress is read meanwhile.
        m_w->cbTestPrint->setChecked(true);
        QStringList seen;
        std::function<void(TTestPageDialog*)> look = [&](TTestPageDialog* form) {
            QTreeWidgetItem* inHand = row(order);
            seen << (inHand ? inHand->text(1) + QLatin1Char(' ') + inHand->text(3) : QStringLiteral("-"));
            form->close();
            if (seen.size() < 3)
                OnNextDialog<TTestPageDialog>(look, 3000);
        };
        OnNextDialog<TTestPageDialog>(look, 3000);
        m_w->btSpoolStartStopClick();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + order), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!row(order), 10000);
        QCOMPARE(seen, (QStringList{QStringLiteral("0/3 печатается"), QStringLiteral("1/3 печатается"),
                                    QStringLiteral("2/3 печатается")}));
        QCOMPARE(row(waiting), selected); // the same row, still selected
        QVERIFY(selected->isSelected());
        QVERIFY(m_w->Engine->SpoolActive);
    }

    // The driver's dialog on a real PPD queue: its papers and own options, OK hands the block to the
    // printer and the next job carries the choices; Cancel changes nothing.
    void theDriversDialogOnARealQueue() {
        Printer().SetPrinterIndex(Printer().IndexOf(QStringLiteral("Photo_Alpha")));
        const QByteArray before = Printer().SettingsBlock().Bytes();
        OnNextDialog<TPrinterPropertiesDialog>([](TPrinterPropertiesDialog* d) { d->reject(); });
        QVERIFY(!PrinterProperty(Printer()));
        QCOMPARE(Printer().SettingsBlock().Bytes(), before);

        QStringList papers;
        QStringList shown; // every caption and choice the dialog shows
        OnNextDialog<TPrinterPropertiesDialog>([&](TPrinterPropertiesDialog* d) {
            for (int i = 0; i < d->cbPaper->count(); ++i)
                papers << d->cbPaper->itemText(i);
            for (const QLabel* label : d->findChildren<QLabel*>())
                shown << label->text();
            for (const QAbstractButton* button : d->findChildren<QAbstractButton*>())
                shown << button->text();
            for (const QComboBox* box : d->findChildren<QComboBox*>())
                for (int i = 0; i < box->count(); ++i)
                    shown << box->itemText(i);
            d->cbPaper->setCurrentIndex(2); // "10x15 без полей"
            auto* mediaType = d->findChild<QComboBox*>(QStringLiteral("MediaType"));
            auto* quality = d->findChild<QComboBox*>(QStringLiteral("cupsPrintQuality"));
            QVERIFY(mediaType && quality);
            mediaType->setCurrentIndex(mediaType->findData(QStringLiteral("Plain")));
            quality->setCurrentIndex(quality->findData(QStringLiteral("High")));
            d->accept();
        });
        QVERIFY(PrinterProperty(Printer()));
        QVERIFY(papers.value(2).startsWith(QStringLiteral("10x15 без полей")));
        // The driver's Russian texts, and the program's own for what CUPS adds: no English word left
        // (units and paper names such as "dpi" and "A4" are not words).
        QVERIFY(shown.contains(QStringLiteral("Тип бумаги")));
        QVERIFY(shown.contains(QStringLiteral("Глянцевая фотобумага")));
        static const QRegularExpression latinWord(QStringLiteral("\\b(?!dpi\\b)[A-Za-z]{2,}\\b"));
        for (const QString& text : std::as_const(shown))
            QVERIFY2(!latinWord.match(text).hasMatch(), qPrintable(text));

        Printer().Title = m_run + QStringLiteral("/dialog");
        std::unique_ptr<IPrintJob> job = Printer().BeginDoc();
        QImage page(Printer().DeviceCaps().PhysicalWidth, Printer().DeviceCaps().PhysicalHeight,
                    QImage::Format_RGB888);
        page.fill(Qt::white);
        WritePageImage(job->Page(), page, Printer().Landscape());
        job->Finish();
        const auto record = WaitForJobEnd(job->JobId());
        QVERIFY(record);
        QCOMPARE(record->Media, QStringLiteral("4x6.Borderless"));
        QCOMPARE(record->MediaType, QStringLiteral("Plain"));
        QCOMPARE(record->PrintQuality, QStringLiteral("High"));
    }

private:
    std::unique_ptr<WindowFixture> m_fx;
    TMainWindow* m_w = nullptr;
    QString m_run;
    QString m_format;
};

QTEST_MAIN(TestPrinting)
#include "test_printing.moc"
