// The server's own folders (Data/Sent, Errors, TestPrint, Data/Archive, Data/Reprint) made a symbolic
// link to a folder of someone else's, or a file: the engine, on the fake print system, says once what is
// wrong and what to do, waits (ОЖИДАНИЕ ПАПКИ) without printing, deleting or writing anything through
// it, and prints on by itself once the operator has put it right. The folders are opened from the
// working folder one at a time, never through a link on the way.
#include "LogLines.h"
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/files/FolderHandle.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kFormat = QStringLiteral("10x15");

// Every entry under the folder with its content, by its path below it.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        QFile file(info.filePath());
        files.insert(QDir(folder).relativeFilePath(info.filePath()),
                     info.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                     : QByteArray("<folder>"));
    }
    return files;
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool MakeLink(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}
} // namespace

class TestOwnFolders : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    std::unique_ptr<QTemporaryDir> m_outside;
    std::shared_ptr<TFakePrintSystem> m_system;

    // A folder of someone else's that looks like one of the server's: a sent picture's folder, an old
    // day of the archive, an order of Errors/ with a picture, and a file.
    QString MakeOutside() {
        const QString outside = m_outside->path();
        for (const char* folder : {"/5", "/2020-01-01/o", "/o"})
            QDir().mkpath(outside + QLatin1String(folder));
        WriteAll(outside + QStringLiteral("/5/1.bmp"), "a picture of someone else's");
        WriteAll(outside + QStringLiteral("/2020-01-01/o/1.bmp"), "an old picture of someone else's");
        WriteAll(outside + QStringLiteral("/o/1.bmp"), "the first customer's picture");
        WriteAll(outside + QStringLiteral("/keep.txt"), "someone else's file");
        return outside;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        m_outside = std::make_unique<QTemporaryDir>();
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(PhotoPrinter(QStringLiteral("Lab")));
        QCOMPARE(CreateFormatFiles(Path.Formats, kFormat, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, kFormat, QStringLiteral("Lab"), true);
    }

    void aFolderInTheWrongShapeHoldsPrintingUntilPutRight_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("line");
        const QString link =
            QStringLiteral(" — символическая ссылка, а не папка: уберите ссылку, печать ждёт");
        const QString file =
            QStringLiteral(" — файл, а не папка: уберите или переименуйте файл, печать ждёт");
        for (const QString& folder : OwnFolders::All()) {
            if (folder == QStringLiteral("Data"))
                continue; // the journal lives there: the test's working folder needs it
            QTest::addRow("%s a link", qPrintable(folder))
                << folder << true << QStringLiteral("Папка ") + folder + link;
            QTest::addRow("%s a file", qPrintable(folder))
                << folder << false << QStringLiteral("Папка ") + folder + file;
        }
    }
    void aFolderInTheWrongShapeHoldsPrintingUntilPutRight() {
        QFETCH(QString, folder);
        QFETCH(bool, link);
        QFETCH(QString, line);
        const QString outside = MakeOutside();
        const QMap<QString, QByteArray> before = Snapshot(outside);
        const QString place = Path.Self + folder;
        QVERIFY(link ? MakeLink(outside, place) : WriteAll(place, "the operator's file"));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("o"), QStringLiteral("1.bmp"), Qt::red, kFormat));

        auto engine = std::make_unique<TPrintEngine>(m_system);
        QStringList log;
        connect(engine.get(), &TPrintEngine::logLine, this, [&](const QString& text) { log << text; });
        TEngineSettings settings;
        settings.KeepPrintedDays = 1; // the archive's days are looked at, an old one would go
        engine->SetSettings(settings);
        engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        engine->SetIdlePause(50);
        engine->StartWorker(2);
        engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(line), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(engine->State(), TServerState::WaitingForFolder, 10000);
        QTest::qWait(1000); // many passes go by while it waits
        QCOMPARE(log.count(line), 1);
        QVERIFY(m_system->Jobs().isEmpty());
        QCOMPARE(Snapshot(outside), before);
        if (!link)
            QCOMPARE(QFileInfo(place).size(), qint64(sizeof("the operator's file") - 1));

        // Put right: printing goes on by itself, told once.
        QVERIFY(QFile::remove(place));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + QStringLiteral("o/1.bmp")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(engine->State(), TServerState::Running, 10000);
        engine->Stop();
        engine->WaitForWorkerEnd();
        QCOMPARE(m_system->Jobs().size(), 1);
        QCOMPARE(log.count(QStringLiteral("Папки сервера снова в порядке")), 1);
        QCOMPARE(Snapshot(outside), before);
    }

    // A link on the way to a folder is refused as the folder itself is; a folder not there yet is no
    // fault, and is made through the handles when asked for.
    void theFoldersAreOpenedOneAtATime() {
        const QString outside = MakeOutside();
        QVERIFY(QDir(Path.Data).removeRecursively());
        QVERIFY(OwnFolders::Trouble().isEmpty());
        QVERIFY(!OwnFolders::OpenIfThere(QStringLiteral("Data/Sent")));
        QVERIFY(MakeLink(outside, Path.Self + QStringLiteral("Data")));
        QCOMPARE(
            OwnFolders::Trouble(),
            QStringLiteral("Папка Data — символическая ссылка, а не папка: уберите ссылку, печать ждёт"));
        try {
            OwnFolders::Open(QStringLiteral("Data/Sent"), true);
            QFAIL("opened through a link");
        } catch (const TOwnFolderError& error) {
            QCOMPARE(error.Folder(), QStringLiteral("Data"));
        }
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/Sent")));
        QVERIFY(QFile::remove(Path.Self + QStringLiteral("Data")));
        const TFolderHandle sent = OwnFolders::Open(QStringLiteral("Data/Sent"), true);
        QVERIFY(QFileInfo(Path.Data + QStringLiteral("Sent")).isDir());
        struct stat made {};
        QCOMPARE(::lstat(QFile::encodeName(Path.Data + QStringLiteral("Sent")).constData(), &made), 0);
        QCOMPARE(sent.Stat().st_ino, made.st_ino);
    }
};

QTEST_GUILESS_MAIN(TestOwnFolders)
#include "test_ownfolders.moc"
