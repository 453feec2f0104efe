// The real server started on store files made huge (2 GB, sparse: they cost no disk): each is refused
// with a line naming it and its size, nothing of it is read into memory, it is not written over, the
// server goes on with what it can, and SIGTERM ends it at once.
#include "CupsJobs.h"
#include "OrderFiles.h"
#include "ServerProcess.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/system/Path.h"

#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <functional>

namespace {
constexpr qint64 kHuge = 2LL * 1024 * 1024 * 1024;
// Far below what reading one of the files would take.
constexpr qint64 kMostKilobytes = 512 * 1024;
// Ample for an orderly end that reads nothing large (a server that reads them took 15 to 30 seconds).
constexpr int kEndMs = 10000;

QStringList LogTexts(const QString& folder) {
    QFile file(folder + QStringLiteral("/QarnServer.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    for (const QString& line :
         QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        texts << line.mid(line.indexOf(QStringLiteral(" > ")) + 3);
    return texts;
}
} // namespace

class TestStoreLimits : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_run;
    const QString m_format = QStringLiteral("10x15");

private Q_SLOTS:
    void init() {
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        Path.Build(m_dir->path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, m_format, QStringLiteral("Photo_Alpha"), true);
        QFile settings(Path.CFGFileName);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        QVERIFY(settings.write("[Main]\r\nAutoStart=1\r\n") > 0);
    }
    void cleanup() { m_dir.reset(); }

    void aHugeStoreFileIsRefusedAndTheServerEndsAtOnce_data() {
        QTest::addColumn<std::function<QString(const QString&)>>("file"); // of the format
        QTest::addColumn<bool>("prints");                                 // an order still prints without it
        QTest::newRow("settings") << std::function<QString(const QString&)>([](const QString&) {
            return Path.CFGFileName;
        }) << true;
        QTest::newRow("format") << std::function<QString(const QString&)>([](const QString& format) {
            return FormatIniFile(Path.Formats, format);
        }) << false;
        QTest::newRow("printers of a format")
            << std::function<QString(const QString&)>(
                   [](const QString& format) { return PrintersIniFile(Path.Formats, format); })
            << false;
    }
    void aHugeStoreFileIsRefusedAndTheServerEndsAtOnce() {
        QFETCH(std::function<QString(const QString&)>, file);
        QFETCH(bool, prints);
        const QString path = file(m_format);
        QVERIFY(path.startsWith(Path.Self));
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::ReadWrite));
        const QByteArray head = huge.read(64);
        QVERIFY(!head.isEmpty());
        QVERIFY(huge.resize(kHuge)); // a hole after the real lines
        huge.close();

        QTemporaryDir runtime;
        QTemporaryDir home;
        QVERIFY(runtime.isValid() && home.isValid());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        TServer server(m_dir->path(), runtime.path(), home.path(), {QStringLiteral("--headless")});
        QVERIFY(server.process().waitForStarted());
        // Named as it lies in the working folder.
        const QString refused =
            QStringLiteral("Файл слишком велик (2 ГБ), не прочитан: ") + path.mid(Path.Self.size());
        QTRY_VERIFY_WITH_TIMEOUT(LogTexts(m_dir->path()).contains(refused), 30000);
        if (prints) {
            const QString order = m_run + QStringLiteral("-1");
            QVERIFY(
                AddOrderPicture(Path.ToPrint, order, QStringLiteral("p.bmp"), QColor(30, 60, 200), m_format));
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + order), 30000);
            QCOMPARE(JobsNamed(m_run).size(), 1);
        } else {
            QTest::qWait(1500); // passes of the worker over the queue and the formats
        }
        const std::optional<qint64> most = StatusKilobytes(server.pid(), "VmHWM");
        QVERIFY(most.has_value());
        QVERIFY2(*most < kMostKilobytes, qPrintable(QStringLiteral("%1 kB held").arg(*most)));
        // Told once, however often it was looked at.
        QCOMPARE(LogTexts(m_dir->path()).count(refused), 1);

        server.signal(SIGTERM);
        QVERIFY(server.process().waitForFinished(kEndMs));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY(LogTexts(m_dir->path()).contains(QStringLiteral("*** Закрытие программы ***")));
        // Neither read nor written over: the same size, the same first bytes.
        QVERIFY(huge.open(QIODevice::ReadOnly));
        QCOMPARE(huge.size(), kHuge);
        QCOMPARE(huge.read(head.size()), head);
    }
};

QTEST_GUILESS_MAIN(TestStoreLimits)
#include "test_storelimits.moc"
