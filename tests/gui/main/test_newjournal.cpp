// The window's way out of a journal that cannot be used: the error stop's banner tells the reason and
// offers «Новый журнал…», which asks first, keeps the old file aside, clears the stop, and printing
// starts again on the new journal.
#include "FakePrintSystem.h"
#include "WindowFixture.h"
#include "core/formats/FormatStore.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"

#include <QLabel>
#include <QPushButton>
#include <memory>

namespace {
const QString kFormat = QStringLiteral("10x15");
const QByteArray kDamaged(8192, 'x');
} // namespace

class TestNewJournal : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<WindowFixture> m_fx;
    TMainWindow* m_w = nullptr;

    QStringList brokenJournals() const {
        return QDir(m_fx->path(QStringLiteral("Data")))
            .entryList({QStringLiteral("History.db.broken-*")}, QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    void init() {
        m_system = std::make_shared<TFakePrintSystem>();
        TFakePrinter printer;
        printer.Name = QStringLiteral("A");
        printer.Papers = {FakePaper(QStringLiteral("10x15 Borderless"), 256, 1016, 1524, 0,
                                    QStringLiteral("4x6.Borderless"))};
        m_system->AddPrinter(printer);
        SetPrintSystem(m_system);
        m_fx = std::make_unique<WindowFixture>();
        m_fx->writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
        // The journal is damaged before the window opens it.
        m_fx->writeFile(QStringLiteral("Data/History.db"), kDamaged);
        m_w = m_fx->start();
        QTRY_VERIFY(m_w->WorkerRunning());
        QCOMPARE(CreateFormatFiles(Path.Formats, kFormat, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        m_fx->writeFile(QStringLiteral("Data/Formats/") + NameToHex(kFormat) +
                            QStringLiteral("/Printers.ini"),
                        "[A]\r\nActive=1\r\n");
        m_w->LoadPrintFormats();
        QImage image(300, 200, QImage::Format_RGB888);
        image.fill(Qt::darkGreen);
        QVERIFY(QDir().mkpath(m_fx->path(QStringLiteral("ToPrint/J1"))));
        QVERIFY(image.save(m_fx->path(QStringLiteral("ToPrint/J1/1.bmp")), "BMP"));
        m_fx->writeFile(QStringLiteral("ToPrint/J1/1.bmp.ini"), "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        for (const char* name : {"ToPrint/J1/1.bmp", "ToPrint/J1/1.bmp.ini", "ToPrint/J1"})
            m_fx->age(QString::fromLatin1(name));
        MessageBoxSeam::Reset();
    }
    void cleanup() {
        m_fx.reset();
        SetPrintSystem(nullptr);
    }

    // START on a damaged journal stops at once: the banner says why and offers the new journal, not
    // the order's way out. Refused at the question, nothing changes; confirmed, the old file is kept
    // aside, the stop is cleared, and the next START prints.
    void theBannerStartsANewJournalAfterAsking() {
        m_w->btSpoolStartStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(m_w->Engine->State(), TServerState::StoppedByError, 10000);
        QTRY_VERIFY(m_w->pnErrorBanner->isVisibleTo(m_w));
        QVERIFY2(m_w->lbErrorBanner->text().contains(QStringLiteral("файл журнала повреждён")),
                 qPrintable(m_w->lbErrorBanner->text()));
        QVERIFY2(m_w->lbErrorBanner->text().contains(QStringLiteral("«Новый журнал…»")),
                 qPrintable(m_w->lbErrorBanner->text()));
        QVERIFY(m_w->btBannerNewJournal->isVisibleTo(m_w));
        QVERIFY(!m_w->btBannerToErrors->isVisibleTo(m_w));
        QVERIFY(m_system->Jobs().isEmpty());

        MessageBoxSeam::QueueAnswer(QMessageBox::No);
        m_w->btBannerNewJournal->click();
        QCOMPARE(MessageBoxSeam::Shown().size(), 1);
        QCOMPARE(MessageBoxSeam::Shown().at(0).kind, TBoxKind::Question);
        QVERIFY(brokenJournals().isEmpty());
        QCOMPARE(m_fx->readFile(QStringLiteral("Data/History.db")), kDamaged);
        QVERIFY(m_w->pnErrorBanner->isVisibleTo(m_w));

        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_w->btBannerNewJournal->click();
        const QStringList kept = brokenJournals();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(m_fx->readFile(QStringLiteral("Data/") + kept.first()), kDamaged);
        QCOMPARE(MessageBoxSeam::Shown().size(), 3);
        QCOMPARE(MessageBoxSeam::Shown().at(2).kind, TBoxKind::Information);
        QVERIFY(MessageBoxSeam::Shown().at(2).text.contains(kept.first()));
        QTRY_VERIFY(!m_w->pnErrorBanner->isVisibleTo(m_w));
        QCOMPARE(m_w->Engine->State(), TServerState::Stopped);
        QTRY_VERIFY2(
            m_fx->logTexts().contains(QStringLiteral("Начат новый журнал печати, прежний сохранён как ") +
                                      Path.Data + kept.first()),
            qPrintable(m_fx->logTexts().join(QLatin1Char('\n'))));

        m_w->btSpoolStartStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(m_system->Jobs().size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_fx->path(QStringLiteral("ToPrint/J1/1.bmp"))), 20000);
        QVERIFY(m_w->Engine->SpoolActive);
    }
};

QTEST_MAIN(TestNewJournal)
#include "test_newjournal.moc"
