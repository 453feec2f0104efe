// The engine against a hostile queue folder, on the fake print system: an order folder swapped for a
// link to a private folder at each moment of a picture's way never lets anything there be printed,
// moved or deleted; damaged, oversized and odd files are waited for, refused or passed over with a
// word in the log, never printed half; entries of a printer's saved settings that are not the queue's
// own stay out of its jobs.
#include "LogLines.h"
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/formats/PrinterSetup.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/Printer.h"
#include "core/printing/SettingsBlock.h"
#include "core/system/Path.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFormat = QStringLiteral("10x15");

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Pixels of the sheet close to the colour.
int CountColour(const QImage& sheet, QRgb colour) {
    int count = 0;
    for (int y = 0; y < sheet.height(); y += 4)
        for (int x = 0; x < sheet.width(); x += 4) {
            const QRgb pixel = sheet.pixel(x, y);
            if (qAbs(qRed(pixel) - qRed(colour)) < 40 && qAbs(qGreen(pixel) - qGreen(colour)) < 40 &&
                qAbs(qBlue(pixel) - qBlue(colour)) < 40)
                ++count;
        }
    return count;
}

// The clock of the computer writing into ToPrint: ten minutes behind ours, the same, ten minutes ahead.
void WriterClocks() {
    QTest::addColumn<int>("writerSecs");
    QTest::newRow("behind") << -600;
    QTest::newRow("on time") << 0;
    QTest::newRow("ahead") << 600;
}

} // namespace

class TestHostileQueue : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    std::shared_ptr<TFakePrintSystem> m_system;
    QStringList m_log;

    std::unique_ptr<TPrintEngine> Engine(bool journal, qint64 maxPixels = TPictureLimits::kDefaultMaxPixels,
                                         qint64 stillWritingMs = kStillWritingSeconds * 1000) {
        auto engine = std::make_unique<TPrintEngine>(m_system);
        connect(engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        TEngineSettings settings;
        settings.PictureLimits.MaxPixels = maxPixels;
        settings.StillWritingMs = stillWritingMs;
        engine->SetSettings(settings);
        if (journal)
            engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        return engine;
    }

    static void Finish(TPrintEngine& engine) {
        if (engine.SpoolActive)
            engine.Stop();
        engine.WaitForWorkerEnd();
    }

    int LogCount(const QString& line) const { return int(m_log.count(line)); }
    bool LogHas(const QString& start) const { return CountStarting(m_log, start) > 0; }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(PhotoPrinter(QStringLiteral("Lab")));
        QCOMPARE(CreateFormatFiles(Path.Formats, kFormat, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, kFormat, QStringLiteral("Lab"), true);
        m_log.clear();
    }

    void anOrderSwappedForALinkReachesNothingOutside_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("journal");
        for (const bool journal : {false, true}) {
            const char* with = journal ? "journal" : "no journal";
            QTest::addRow("after the choice, %s", with) << QStringLiteral("choice") << journal;
            QTest::addRow("before the load, %s", with) << QStringLiteral("load") << journal;
            QTest::addRow("before the clean-up, %s", with) << QStringLiteral("clean-up") << journal;
        }
    }

    // Someone with write access to ToPrint renames the order folder away and puts a link to a private
    // folder in its place; the private folder holds a picture of the same name.
    void anOrderSwappedForALinkReachesNothingOutside() {
        QFETCH(QString, moment);
        QFETCH(bool, journal);
        const QString secret = m_dir->Root() + QStringLiteral("/private");
        QVERIFY(AddOrderPicture(m_dir->Root() + QLatin1Char('/'), QStringLiteral("private"),
                                QStringLiteral("1.bmp"), Qt::green, kFormat));
        QVERIFY(
            QFile::setPermissions(secret + QStringLiteral("/1.bmp"), QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray secretPicture = ReadAll(secret + QStringLiteral("/1.bmp"));
        const QByteArray secretSettings = ReadAll(secret + QStringLiteral("/1.bmp.ini"));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red, kFormat));

        const QString order = Path.ToPrint + QStringLiteral("o");
        std::atomic<bool> swapped{false};
        const auto swap = [&] {
            if (swapped.exchange(true))
                return;
            QDir().rename(order, Path.ToPrint + QStringLiteral("moved"));
            (void)::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(order).constData());
        };
        std::unique_ptr<TPrintEngine> engine = Engine(journal);
        // Each at the moment on the worker's own thread, before it goes on.
        if (moment == QStringLiteral("choice"))
            connect(
                engine.get(), &TPrintEngine::picturesChanged, this,
                [&](const QStringList& pictures) {
                    if (!pictures.isEmpty())
                        swap();
                },
                Qt::DirectConnection);
        else if (moment == QStringLiteral("load"))
            connect(engine.get(), &TPrintEngine::pictureInHand, this, swap, Qt::DirectConnection);
        else
            connect(
                engine.get(), &TPrintEngine::logLine, this,
                [&](const QString& line) {
                    if (line.startsWith(QStringLiteral("Отправлено: ")))
                        swap();
                },
                Qt::DirectConnection);
        engine->StartWorker(2);
        engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(swapped && !QFileInfo::exists(Path.ToPrint + QStringLiteral("moved/1.bmp")),
                                 30000);
        QTest::qWait(1500); // a few more passes over the folder with the link in it
        Finish(*engine);

        QVERIFY(swapped);
        QCOMPARE(ReadAll(secret + QStringLiteral("/1.bmp")), secretPicture);
        QCOMPARE(ReadAll(secret + QStringLiteral("/1.bmp.ini")), secretSettings);
        const QList<TFakeJob> jobs = m_system->Jobs();
        QCOMPARE(jobs.size(), 1);
        QVERIFY(jobs.first().Finished);
        QCOMPARE(CountColour(jobs.first().Sheet, qRgb(0, 255, 0)), 0);
        QVERIFY(CountColour(jobs.first().Sheet, qRgb(255, 0, 0)) > 0);
    }

    void aPictureWrittenInStepsPrintsWholeWhateverTheWritersClock_data() { WriterClocks(); }
    // A writer that closes the file after each part and writes the next later, its clock stamping the
    // file: the picture waits while it grows (the wait for a writer counts from each growth the server
    // saw, here four seconds), never broken, and prints once, whole.
    void aPictureWrittenInStepsPrintsWholeWhateverTheWritersClock() {
        QFETCH(int, writerSecs);
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        const QString picture = Path.ToPrint + QStringLiteral("o/1.bmp");
        const QByteArray whole = ReadAll(picture);
        const auto writeUpTo = [&](qsizetype bytes, int step) {
            return WriteAll(picture, whole.left(bytes)) && AgeFile(picture, -writerSecs - step);
        };
        QVERIFY(writeUpTo(whole.size() / 4, 0));
        QVERIFY(AgeFile(Path.ToPrint + QStringLiteral("o"), -writerSecs));

        std::unique_ptr<TPrintEngine> engine = Engine(false, TPictureLimits::kDefaultMaxPixels, 4000);
        engine->StartWorker(2);
        engine->Start();
        const QString waiting = QStringLiteral("Файл ещё записывается, печать ждёт: o/1.bmp");
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains(waiting), 30000);
        for (int step = 1; step <= 3; ++step) {
            QTest::qWait(1500); // passes go by while it waits
            QVERIFY(m_system->Jobs().isEmpty());
            QVERIFY(engine->SpoolActive);
            QVERIFY(writeUpTo(whole.size() * (step + 1) / 4, step));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(picture), 30000);
        Finish(*engine);
        QVERIFY(!LogHas(QStringLiteral("Ошибка отправки в печать")));
        const QList<TFakeJob> jobs = m_system->Jobs();
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(CountColour(jobs.first().Sheet, qRgb(0, 0, 0)), 0); // no row left out
        QVERIFY(CountColour(jobs.first().Sheet, qRgb(255, 0, 0)) > 0);
    }

    void aPictureLeftCutShortIsBrokenAfterTheWaitWhileOthersPrint_data() { WriterClocks(); }
    // Cut short and left so: it waits (here eight seconds of the server's clock, whatever the file's time
    // says), a later order prints meanwhile, then it is broken with its reason, never printed.
    void aPictureLeftCutShortIsBrokenAfterTheWaitWhileOthersPrint() {
        QFETCH(int, writerSecs);
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("a"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("b"), QStringLiteral("1.bmp"), Qt::blue, kFormat));
        const QString picture = Path.ToPrint + QStringLiteral("a/1.bmp");
        const QByteArray whole = ReadAll(picture);
        QVERIFY(WriteAll(picture, whole.left(whole.size() / 2)));
        QVERIFY(AgeFile(picture, -writerSecs));

        std::unique_ptr<TPrintEngine> engine = Engine(false, TPictureLimits::kDefaultMaxPixels, 8000);
        engine->StartWorker(2);
        engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log.contains(QStringLiteral("Файл ещё записывается, печать ждёт: a/1.bmp")), 30000);
        // The other order goes out while the picture waits.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + QStringLiteral("b/1.bmp")), 30000);
        QVERIFY(!LogHas(QStringLiteral("Ошибка отправки в печать")));
        QVERIFY(engine->SpoolActive);
        // Then the wait is over.
        QTRY_VERIFY_WITH_TIMEOUT(!engine->SpoolActive, 60000);
        Finish(*engine);
        QVERIFY(m_log.contains(QStringLiteral("Ошибка отправки в печать: a/1.bmp")));
        QVERIFY(LogHas(QStringLiteral("Причина: ")));
        QVERIFY(QFileInfo::exists(picture));
        const QList<TFakeJob> jobs = m_system->Jobs();
        QCOMPARE(jobs.size(), 1);
        QVERIFY(CountColour(jobs.first().Sheet, qRgb(0, 0, 255)) > 0);
        QCOMPARE(CountColour(jobs.first().Sheet, qRgb(255, 0, 0)), 0);
    }

    // Too many pixels: passed over once, with a word, while the rest of the order prints.
    void aPictureAboveThePixelLimitIsPassedOver() {
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red, kFormat,
                                1, QSize(300, 200)));
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("2.bmp"), Qt::blue, kFormat,
                                1, QSize(30, 20)));
        std::unique_ptr<TPrintEngine> engine = Engine(false, 1000);
        engine->StartWorker(2);
        engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + QStringLiteral("o/2.bmp")), 30000);
        QTest::qWait(2500);
        QVERIFY(engine->SpoolActive);
        Finish(*engine);
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("o/1.bmp")));
        QCOMPARE(m_system->Jobs().size(), 1);
        QVERIFY(CountColour(m_system->Jobs().first().Sheet, qRgb(0, 0, 255)) > 0);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Файл не может быть напечатан: o/1.bmp ("),
                               QStringLiteral(" - файл пропущен")),
                 1);
    }

    // Files that are not what their names say, a settings file too large to read and a name that is
    // not text: each told once, none printed, the queue goes on.
    void oddEntriesAreToldOnceAndNeverPrinted() {
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("big.bmp"), Qt::red, kFormat));
        const QString bigSettings = Path.ToPrint + QStringLiteral("o/big.bmp.ini");
        const QByteArray settings = "[Main]\r\nFormat=10x15\r\nCopies=1\r\n";
        QVERIFY(WriteAll(bigSettings, settings + QByteArray(65 * 1024 - settings.size(), ' ')));
        QVERIFY(AgeFile(bigSettings));
        QVERIFY(QDir().mkpath(Path.ToPrint + QStringLiteral("o/folder.bmp")));
        QCOMPARE(::mkfifo(QFile::encodeName(Path.ToPrint + QStringLiteral("o/pipe.bmp")).constData(), 0600),
                 0);
        // A name in Windows-1251: it exists only as bytes.
        const QByteArray odd = QFile::encodeName(Path.ToPrint) + "o/\xcf\xf0\xe8\xec\xe5\xf0.bmp";
        const int oddFd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(oddFd >= 0);
        ::close(oddFd);
        QVERIFY(AgeFile(Path.ToPrint + QStringLiteral("o")));

        std::unique_ptr<TPrintEngine> engine = Engine(false);
        engine->StartWorker(2);
        engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + QStringLiteral("o/1.bmp")), 30000);
        QTest::qWait(2500);
        QVERIFY(engine->SpoolActive);
        Finish(*engine);
        QCOMPARE(m_system->Jobs().size(), 1);
        for (const QString& line : {QStringLiteral("Пропущено: o/folder.bmp - папка, а не файл"),
                                    QStringLiteral("Пропущено: o/pipe.bmp - не обычный файл")})
            QCOMPARE(LogCount(line), 1);
        QCOMPARE(CountStarting(m_log, QStringLiteral("Пропущено: o/\\x"),
                               QStringLiteral(" - имя файла не в кодировке UTF-8")),
                 1);
        QCOMPARE(LogCount(QStringLiteral("Файл параметров печати не читается: o/big.bmp.ini (файл слишком "
                                         "велик: 65 КБ) - файл пропущен")),
                 1);
        QVERIFY(!LogHas(QStringLiteral("Не указан формат печати: o/big.bmp")));
    }

    // What is not an order in ToPrint (a link to a folder, a file, a FIFO) and what is not a picture in
    // an order (a folder, a link): each told once over many passes and again only when it came back;
    // none opened (the FIFO would hold the pass), the queue prints on.
    void strayEntriesAreToldOnceEachAndNeverOpened() {
        const QString outside = m_dir->Root() + QStringLiteral("/outside");
        QVERIFY(AddOrderPicture(m_dir->Root() + QLatin1Char('/'), QStringLiteral("outside"),
                                QStringLiteral("1.bmp"), Qt::green, kFormat));
        QVERIFY(::symlink(QFile::encodeName(outside).constData(),
                          QFile::encodeName(Path.ToPrint + QStringLiteral("link")).constData()) == 0);
        QVERIFY(WriteAll(Path.ToPrint + QStringLiteral("stray.bmp"), "not an order"));
        QCOMPARE(::mkfifo(QFile::encodeName(Path.ToPrint + QStringLiteral("pipe")).constData(), 0600), 0);
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("2.bmp"), Qt::red, kFormat));
        QVERIFY(QDir().mkpath(Path.ToPrint + QStringLiteral("o/inner")));
        QVERIFY(::symlink(QFile::encodeName(outside).constData(),
                          QFile::encodeName(Path.ToPrint + QStringLiteral("o/away")).constData()) == 0);
        QVERIFY(AgeFile(Path.ToPrint + QStringLiteral("o")));
        QVERIFY(AgeFile(Path.ToPrint));

        std::unique_ptr<TPrintEngine> engine = Engine(false);
        engine->SetIdlePause(50);
        engine->StartWorker(2);
        engine->Start();
        QTRY_COMPARE_WITH_TIMEOUT(m_system->Jobs().size(), 2, 30000); // the order's pictures
        const QStringList lines{QStringLiteral("Пропущено: link - символическая ссылка, а не папка заказа"),
                                QStringLiteral("Пропущено: stray.bmp - файл, а не папка заказа"),
                                QStringLiteral("Пропущено: pipe - не папка заказа"),
                                QStringLiteral("Пропущено: o/inner - папка, а не файл"),
                                QStringLiteral("Пропущено: o/away - ссылка, а не файл")};
        for (const QString& line : lines)
            QTRY_VERIFY2_WITH_TIMEOUT(m_log.contains(line), qPrintable(line), 10000);
        QTest::qWait(1000); // many passes over the same entries
        for (const QString& line : lines)
            QCOMPARE(LogCount(line), 1);
        // Gone and back: told again.
        QVERIFY(QFile::remove(Path.ToPrint + QStringLiteral("stray.bmp")));
        QTest::qWait(500);
        QVERIFY(WriteAll(Path.ToPrint + QStringLiteral("stray.bmp"), "not an order"));
        QTRY_COMPARE_WITH_TIMEOUT(LogCount(lines[1]), 2, 10000);
        QVERIFY(engine->SpoolActive);
        Finish(*engine);
        QCOMPARE(m_system->Jobs().size(), 2);
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/1.bmp")));
        for (const TFakeJob& job : m_system->Jobs())
            QCOMPARE(CountColour(job.Sheet, qRgb(0, 255, 0)), 0);
    }

    // A saved block whose private part asks to hold the job: the job goes without it, and the log says
    // what was left out.
    void entriesThatAreNotTheQueuesOwnStayOutOfTheJob() {
        {
            TPrinter printer(m_system);
            printer.SetPrinterIndex(printer.IndexOf(QStringLiteral("Lab")));
            QVERIFY(printer.SettingsBlock().SetPrivateOption(QStringLiteral("job-hold-until"),
                                                             QStringLiteral("indefinite")));
            QVERIFY(printer.SettingsBlock().SetPrivateOption(QStringLiteral("print-quality"),
                                                             QStringLiteral("5")));
            TPrinterSetup(printer).SaveSetup(PrinterSetupFile(Path.Formats, kFormat, QStringLiteral("Lab")));
        }
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("2.bmp"), Qt::red, kFormat));
        std::unique_ptr<TPrintEngine> engine = Engine(false);
        engine->StartWorker(2);
        engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(m_system->Jobs().size() == 2, 30000);
        Finish(*engine);
        for (const TFakeJob& job : m_system->Jobs()) {
            QVERIFY(job.Ticket.Options.contains({QStringLiteral("print-quality"), QStringLiteral("5")}));
            for (const auto& option : job.Ticket.Options)
                QVERIFY(option.first != QStringLiteral("job-hold-until"));
        }
        QCOMPARE(
            LogCount(QStringLiteral(
                "Параметры настроек принтера не переданы в задание: job-hold-until=indefinite - o/1.bmp")),
            1);
        QVERIFY(!LogHas(QStringLiteral(
            "Параметры настроек принтера не переданы в задание: job-hold-until=indefinite - o/2.bmp")));
    }
};

QTEST_GUILESS_MAIN(TestHostileQueue)
#include "test_hostilequeue.moc"
