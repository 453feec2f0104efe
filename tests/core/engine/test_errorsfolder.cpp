// Errors/ never replaces a picture: one whose name is taken there comes in as "1 (2).bmp", "1 (3).bmp",
// … with its settings file and note named alike, whether the operator moves an order there again, the
// engine moves a broken picture of a later order of the same name, or the name is taken by a settings
// file or a note alone; the suffixed picture is listed with its note and goes back into its order
// without replacing anything there.
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "core/engine/ErrorsFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/files/FolderHandle.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <QtTest>

namespace {
// Format name shared by every test here; init creates its files and makes printer Lab active for
// it, and the MoveIn test looks for "Format=10x15" in the moved settings file.
const QString kFormat = QStringLiteral("10x15");

// Yields an empty array when the file cannot be opened, so a missing file reads as empty content;
// where absence matters, the tests use QFileInfo::exists instead.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates whatever is there, and reports success only if the open worked and every byte was
// written.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Path of a file in Errors' subfolder "e", the one order name every test here uses;
// ErrorsFolder::Path() is joined directly to "e/".
QString InErrors(const QString& name) {
    return ErrorsFolder::Path() + QStringLiteral("e/") + name;
}
} // namespace

// QtTest calls init before each test function, so each test starts with a fresh test folder, a
// fresh fake print system and the 10x15 format bound to Lab.
class TestErrorsFolder : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    // Fake print system with a single printer "Lab"; the engines built in the tests are given this
    // same shared instance.
    std::shared_ptr<TFakePrintSystem> m_system;

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(PhotoPrinter(QStringLiteral("Lab")));
        // The format must be newly created; any other result fails the test before anything else
        // runs.
        QCOMPARE(CreateFormatFiles(Path.Formats, kFormat, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, kFormat, QStringLiteral("Lab"), true);
    }

    // NameFor splits at the last dot only and puts " (n)" before it; attempt 1 leaves the name
    // unchanged. Traces: "a.b.jpg" at attempt 3 gives "a.b (3).jpg"; ".jpg" has an empty stem,
    // giving " (2).jpg"; "photo" has no dot, so the suffix goes at the end.
    void theNamesAPictureTries_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QString>("name");
        QTest::newRow("its own") << QStringLiteral("1.bmp") << 1 << QStringLiteral("1.bmp");
        QTest::newRow("second") << QStringLiteral("1.bmp") << 2 << QStringLiteral("1 (2).bmp");
        QTest::newRow("tenth") << QStringLiteral("1.bmp") << 10 << QStringLiteral("1 (10).bmp");
        QTest::newRow("two dots") << QStringLiteral("a.b.jpg") << 3 << QStringLiteral("a.b (3).jpg");
        QTest::newRow("only an extension") << QStringLiteral(".jpg") << 2 << QStringLiteral(" (2).jpg");
        QTest::newRow("no extension") << QStringLiteral("photo") << 2 << QStringLiteral("photo (2)");
    }
    void theNamesAPictureTries() {
        QFETCH(QString, picture);
        QFETCH(int, attempt);
        QFETCH(QString, name);
        QCOMPARE(ErrorsFolder::NameFor(picture, attempt), name);
    }

    // The same order moved to Errors/ three times by the operator, each time with a picture "1.bmp" of
    // another colour: three pictures, each with its own settings file and note.
    void anOrderMovedThereAgainKeepsEveryPicture() {
        // The engine is never started here: ActOnOrder is called directly, so each move to Errors/
        // happens synchronously within the loop.
        auto engine = std::make_unique<TPrintEngine>(m_system);
        QStringList log;
        connect(engine.get(), &TPrintEngine::logLine, this, [&](const QString& line) { log << line; });
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        QList<QByteArray> pictures;
        // Each round writes 1.bmp again in a new colour with i+1 copies, keeps its bytes, then
        // moves order e away with reason "причина i+1"; the next round's AddOrderPicture writes
        // into order e again.
        for (int i = 0; i < colours.size(); ++i) {
            QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("e"), QStringLiteral("1.bmp"), colours[i],
                                    kFormat, i + 1));
            pictures << ReadAll(Path.ToPrint + QStringLiteral("e/1.bmp"));
            engine->ActOnOrder(QStringLiteral("e"), TPrintEngine::TOrderAction::ToErrors,
                               QStringLiteral("причина %1").arg(i + 1));
        }
        // Round 1 keeps the plain name, rounds 2 and 3 get " (2)" and " (3)"; each picture must
        // keep its own bytes, its Copies count and its own note.
        const QStringList names{QStringLiteral("1.bmp"), QStringLiteral("1 (2).bmp"),
                                QStringLiteral("1 (3).bmp")};
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(ReadAll(InErrors(names[i])), pictures[i]);
            QVERIFY(ReadAll(InErrors(names[i] + QStringLiteral(".ini")))
                        .contains(QByteArray("Copies=") + QByteArray::number(i + 1)));
            QCOMPARE(ReadAll(InErrors(names[i] + QStringLiteral(".reason.txt"))).trimmed(),
                     QStringLiteral("причина %1").arg(i + 1).toUtf8());
        }
        // The log names the order folder, not the suffixed file, so the three moves give the same
        // line; the count of 3 shows one line per move.
        QVERIFY2(log.contains(QStringLiteral("Заказ e убран в ошибки: Errors/e (снимков: 1)")),
                 qPrintable(log.join(u'\n')));
        QCOMPARE(log.count(QStringLiteral("Заказ e убран в ошибки: Errors/e (снимков: 1)")), 3);

        // Listed with their notes; the suffixed one goes back under its name, never over a file there.
        QList<TErrorPicture> listed = ErrorsFolder::List();
        // Only pictures are listed, not their settings files or notes; the reason's number is the
        // name's index plus one, e.g. "1 (2).bmp" at index 1 gives "причина 2".
        QCOMPARE(listed.size(), 3);
        for (const TErrorPicture& picture : std::as_const(listed))
            QCOMPARE(picture.Reason, QStringLiteral("причина %1").arg(names.indexOf(picture.Picture) + 1));
        // A file of the same suffixed name already waits in the order, so Return must throw and
        // leave both copies byte for byte as they were.
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("e"), QStringLiteral("1 (3).bmp"), Qt::yellow,
                                kFormat));
        const QByteArray waiting = ReadAll(Path.ToPrint + QStringLiteral("e/1 (3).bmp"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ErrorsFolder::Return(QStringLiteral("e"), QStringLiteral("1 (3).bmp")));
        QCOMPARE(ReadAll(Path.ToPrint + QStringLiteral("e/1 (3).bmp")), waiting);
        QCOMPARE(ReadAll(InErrors(QStringLiteral("1 (3).bmp"))), pictures[2]);
        // Return keeps the suffixed name, brings the settings file back with its Copies=2 and
        // removes the note, which leaves two pictures listed.
        ErrorsFolder::Return(QStringLiteral("e"), QStringLiteral("1 (2).bmp"));
        QCOMPARE(ReadAll(Path.ToPrint + QStringLiteral("e/1 (2).bmp")), pictures[1]);
        QVERIFY(ReadAll(Path.ToPrint + QStringLiteral("e/1 (2).bmp.ini")).contains("Copies=2"));
        QVERIFY(!QFileInfo::exists(InErrors(QStringLiteral("1 (2).bmp.reason.txt"))));
        QCOMPARE(ErrorsFolder::List().size(), 2);
    }

    // A name is taken by the picture, its settings file or its note alone: the next free name is used,
    // and what was there stays as it was.
    void aNameTakenByAnyOfItsFilesIsPassedBy_data() {
        // "there" holds the files put in Errors/e beforehand, and "expected" is the name MoveIn
        // must choose. In "the first two names", 1.bmp is taken by the picture and 1 (2).bmp only
        // by its note, so 1 (3).bmp is used; 2.bmp blocks nothing.
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the picture") << QStringList{QStringLiteral("1.bmp")} << QStringLiteral("1 (2).bmp");
        QTest::newRow("its settings file")
            << QStringList{QStringLiteral("1.bmp.ini")} << QStringLiteral("1 (2).bmp");
        QTest::newRow("its note") << QStringList{QStringLiteral("1.bmp.reason.txt")}
                                  << QStringLiteral("1 (2).bmp");
        QTest::newRow("the first two names")
            << QStringList{QStringLiteral("1.bmp"), QStringLiteral("1 (2).bmp.reason.txt")}
            << QStringLiteral("1 (3).bmp");
        QTest::newRow("nothing") << QStringList{QStringLiteral("2.bmp")} << QStringLiteral("1.bmp");
    }
    void aNameTakenByAnyOfItsFilesIsPassedBy() {
        QFETCH(QStringList, there);
        QFETCH(QString, expected);
        // Errors/e must exist before the blocking files can be written; each file gets its own
        // content so the test can check it was left untouched.
        QVERIFY(QDir().mkpath(ErrorsFolder::Path() + QStringLiteral("e")));
        for (const QString& name : std::as_const(there))
            QVERIFY(WriteAll(InErrors(name), "there before: " + name.toUtf8()));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("e"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        const QByteArray picture = ReadAll(Path.ToPrint + QStringLiteral("e/1.bmp"));
        const TFolderHandle order = TFolderHandle::Open(Path.ToPrint + QStringLiteral("e"));
        // The order is passed as an open folder handle together with the picture and settings-file
        // names; the returned placement holds the chosen name and whether the note was written.
        const TErrorsPlacement placed =
            ErrorsFolder::MoveIn(order, QStringLiteral("e"), QStringLiteral("1.bmp"),
                                 QStringLiteral("1.bmp.ini"), QStringLiteral("сломан"));
        QCOMPARE(placed.Name, expected);
        QVERIFY(placed.ReasonWritten);
        QCOMPARE(ReadAll(InErrors(expected)), picture);
        QVERIFY(ReadAll(InErrors(expected + QStringLiteral(".ini"))).contains("Format=10x15"));
        // The note holds the reason followed by a single newline.
        QCOMPARE(ReadAll(InErrors(expected + QStringLiteral(".reason.txt"))), QByteArray("сломан\n"));
        for (const QString& name : std::as_const(there))
            QCOMPARE(ReadAll(InErrors(name)), "there before: " + name.toUtf8());
        // Both source files are gone from the order, so they were moved rather than copied.
        QVERIFY(!QFileInfo::exists(Path.ToPrint + QStringLiteral("e/1.bmp")));
        QVERIFY(!QFileInfo::exists(Path.ToPrint + QStringLiteral("e/1.bmp.ini")));
    }

    // A broken picture of a later order of the same name, moved there by the engine while it prints on:
    // the first customer's picture stays, the second comes in beside it with its reason.
    void aBrokenPictureOfALaterOrderComesInBeside() {
        // The first customer's picture and note are already in Errors/e under the plain name.
        QVERIFY(QDir().mkpath(ErrorsFolder::Path() + QStringLiteral("e")));
        QVERIFY(WriteAll(InErrors(QStringLiteral("1.bmp")), "the first customer's picture"));
        QVERIFY(WriteAll(InErrors(QStringLiteral("1.bmp.reason.txt")), "первая причина\n"));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("e"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        // The content starts like a BMP but cannot be read as a picture, and AgeFile is applied so
        // it is not taken for a file still being written.
        const QByteArray broken = "BM not a picture at all";
        QVERIFY(WriteAll(Path.ToPrint + QStringLiteral("e/1.bmp"), broken));
        QVERIFY(AgeFile(Path.ToPrint + QStringLiteral("e/1.bmp"), 120));

        auto engine = std::make_unique<TPrintEngine>(m_system);
        QStringList log;
        connect(engine.get(), &TPrintEngine::logLine, this, [&](const QString& line) { log << line; });
        TEngineSettings settings;
        settings.ContinueOnFileError = true;
        engine->SetSettings(settings);
        engine->StartWorker(2);
        engine->Start();
        // The wait also ends if the spooler stops, so a stop fails the test right away instead of
        // running into the 30-second timeout.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(InErrors(QStringLiteral("1 (2).bmp"))) || !engine->SpoolActive, 30000);
        QVERIFY(engine->SpoolActive);
        // The worker is stopped and joined before any files are read, so it no longer touches
        // Errors/.
        engine->Stop();
        engine->WaitForWorkerEnd();
        QCOMPARE(ReadAll(InErrors(QStringLiteral("1.bmp"))), QByteArray("the first customer's picture"));
        QCOMPARE(ReadAll(InErrors(QStringLiteral("1.bmp.reason.txt"))), QByteArray("первая причина\n"));
        QCOMPARE(ReadAll(InErrors(QStringLiteral("1 (2).bmp"))), broken);
        QVERIFY(QFileInfo::exists(InErrors(QStringLiteral("1 (2).bmp.ini"))));
        // The engine writes its own reason text, so the test only requires that the note is not
        // empty.
        QVERIFY(!ReadAll(InErrors(QStringLiteral("1 (2).bmp.reason.txt"))).trimmed().isEmpty());
        QVERIFY2(log.contains(QStringLiteral("Файл перенесён в папку ошибок: Errors/e/1 (2).bmp")),
                 qPrintable(log.join(u'\n')));
    }
};

// Runs the tests without a GUI; the moc include is needed because the Q_OBJECT class is defined in
// this .cpp.
QTEST_GUILESS_MAIN(TestErrorsFolder)
#include "test_errorsfolder.moc"
