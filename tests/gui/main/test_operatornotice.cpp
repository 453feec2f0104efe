// What the operator hears of without watching the window, on the real window over fake printers: a
// stop on an error and a wait for a printer (tray notice and window title), every error box in the
// log, and the test-print window's "Далее" and "Остановить".
#include "DialogDriver.h"
#include "FakePrintSystem.h"
#include "WindowFixture.h"
#include "core/formats/FormatStore.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"
#include "gui/main/TestPageDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <memory>

namespace {
const QString kFormat = QStringLiteral("10x15");

TFakePrinter Photo() {
    TFakePrinter p;
    p.Name = QStringLiteral("A");
    p.Papers = {
        FakePaper(QStringLiteral("10x15 Borderless"), 256, 1016, 1524, 0, QStringLiteral("4x6.Borderless"))};
    return p;
}
} // namespace

class TestOperatorNotice : public QObject {
    Q_OBJECT

private:
    // A picture of one colour and its settings file, written long enough ago to count as complete.
    void addPicture(const QString& order, const QString& name) {
        const QString dir = QStringLiteral("ToPrint/") + order;
        QVERIFY(QDir().mkpath(m_fx->path(dir)));
        QImage image(300, 200, QImage::Format_RGB888);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(m_fx->path(dir + QLatin1Char('/') + name), "BMP"));
        m_fx->writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".ini"),
                        "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        m_fx->age(dir + QLatin1Char('/') + name);
        m_fx->age(dir + QLatin1Char('/') + name + QStringLiteral(".ini"));
        m_fx->age(dir);
    }
    void bindPrinter(bool active) {
        m_fx->writeFile(QStringLiteral("Data/Formats/") + NameToHex(kFormat) +
                            QStringLiteral("/Printers.ini"),
                        active ? "[A]\r\nActive=1\r\n" : "[A]\r\nActive=0\r\n");
    }
    QStringList picturesLeft(const QString& order) const {
        return QDir(m_fx->path(QStringLiteral("ToPrint/") + order))
            .entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    }
    // The state told the same everywhere: the title (state first), the status bar, the tray's icon
    // and tooltip.
    void checkState(TServerState state) {
        const QString word = ServerStateWord(state);
        QCOMPARE(m_w->windowTitle(), word + QStringLiteral(" - ") + m_w->MainCaption);
        QCOMPARE(m_w->lbStatus->text(), word);
        QCOMPARE(m_w->TI->toolTip(), m_w->windowTitle());
        QCOMPARE(m_w->TI->icon().pixmap(32).toImage(), ServerStateIcon(state).pixmap(32).toImage());
        QCOMPARE(m_w->pnErrorBanner->isVisibleTo(m_w), state == TServerState::StoppedByError);
        // The tray's menu: the state, then what can be done in it.
        const bool running = state == TServerState::Running || state == TServerState::WaitingForPrinter ||
                             state == TServerState::WaitingForFolder;
        QStringList items;
        for (const QAction* action : m_w->PopupMenu1->actions())
            if (!action->isSeparator())
                items << action->text();
        QCOMPARE(items, (QStringList{word, running ? QStringLiteral("Стоп") : QStringLiteral("Старт"),
                                     QStringLiteral("Открыть папку заказов"), QStringLiteral("Показать"),
                                     QStringLiteral("Выход")}));
        QVERIFY(!m_w->TrayState->isEnabled());
    }
    QString title(const char* state) const {
        return QString::fromUtf8(state) + QStringLiteral(" - ") + m_w->MainCaption; // the state first
    }

private Q_SLOTS:
    void init() {
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(Photo());
        SetPrintSystem(m_system);
        m_fx = std::make_unique<WindowFixture>();
        m_fx->writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
        m_w = m_fx->start();
        QTRY_VERIFY(m_w->WorkerRunning());
        QCOMPARE(CreateFormatFiles(Path.Formats, kFormat, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        bindPrinter(true);
        m_w->LoadPrintFormats();
        MessageBoxSeam::Reset();
    }
    void cleanup() {
        m_fx.reset();
        SetPrintSystem(nullptr);
    }

    void theTextOfEveryErrorBoxGoesToTheLog() {
        m_w->CreateNewFormat(kFormat, 152, 102, false, 0, QString());
        QCOMPARE(m_fx->shownTexts(), QStringList{QStringLiteral(
                                         "Формат «10x15» уже существует!\r\nВведите другое имя формата.")});
        QCOMPARE(m_fx->logTexts().count(
                     QStringLiteral("Формат «10x15» уже существует! Введите другое имя формата.")),
                 1);
        // The application's error handler too.
        ShowException(m_w, std::runtime_error("Сбой записи"));
        QCOMPARE(m_fx->logTexts().last(), QStringLiteral("Сбой записи"));
        // Questions and information are the operator's business, not the log's.
        const auto lines = m_fx->logTexts().size();
        ShowMessageBox(m_w, TBoxKind::Information, QStringLiteral("Сведения"));
        QCOMPARE(m_fx->logTexts().size(), lines);
    }

    void aStopOnAnErrorIsToldButTheOperatorsOwnStopIsNot() {
        QSignalSpy notices(m_w, &TMainWindow::operatorNotified);
        bindPrinter(false); // no printer at all for the format: the spooler stops on the picture
        addPicture(QStringLiteral("E1"), QStringLiteral("1.bmp"));
        m_w->btSpoolStartStopClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_w->Engine->SpoolActive, 10000);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Печать остановлена из-за ошибки"));
        QVERIFY2(notices.at(0).at(1).toString().contains(
                     QStringLiteral("Принтеров не найдено. Работа прекращена.")),
                 qPrintable(notices.at(0).at(1).toString()));
        checkState(TServerState::StoppedByError);
        // The banner names the picture and the reason and offers the way out; the order's row says why.
        QVERIFY2(m_w->lbErrorBanner->text().contains(QStringLiteral("E1/1.bmp")) &&
                     !m_w->lbErrorBanner->text().contains(QStringLiteral("РАБОТАЕТ")) &&
                     m_w->lbErrorBanner->text().contains(QStringLiteral("Принтеров не найдено")),
                 qPrintable(m_w->lbErrorBanner->text()));
        QVERIFY(m_w->btBannerToErrors->isVisibleTo(m_w));
        if (const QString shots = qEnvironmentVariable("QARN_SHOTS_DIR"); !shots.isEmpty())
            m_w->grab().save(shots + QStringLiteral("/error-stop.png"));
        const auto failedRow = [this] {
            const auto rows = m_w->tvQueue->findItems(QStringLiteral("E1"), Qt::MatchExactly);
            return rows.isEmpty() ? QString() : rows.first()->text(3);
        };
        QTRY_COMPARE_WITH_TIMEOUT(failedRow(),
                                  QStringLiteral("ошибка: Принтеров не найдено. Работа прекращена."), 5000);

        // Started and stopped by the operator (from the tray's menu too): nothing to tell.
        QDir(m_fx->path(QStringLiteral("ToPrint/E1"))).removeRecursively();
        m_w->TrayStartStop->trigger();
        checkState(TServerState::Running);
        m_w->TrayStartStop->trigger();
        QVERIFY(!m_w->Engine->SpoolActive);
        QCOMPARE(notices.count(), 1);
        checkState(TServerState::Stopped);
    }

    void aWaitForAPrinterIsToldOnce() {
        m_system->UpdatePrinter(QStringLiteral("A"), [](TFakePrinter& p) {
            p.State = TPrinterStatus::TState::Stopped;
            p.Reasons = {QStringLiteral("media-empty-error")};
        });
        QSignalSpy notices(m_w, &TMainWindow::operatorNotified);
        QSignalSpy words(m_w->Engine.get(), &TPrintEngine::statusWord);
        addPicture(QStringLiteral("W1"), QStringLiteral("1.bmp"));
        m_w->btSpoolStartStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(m_w->windowTitle(), title("ОЖИДАНИЕ ПРИНТЕРА"), 10000);
        checkState(TServerState::WaitingForPrinter);
        QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 3, 10000); // several passes wait
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Печать ждёт готового принтера"));
        // The balloon names the printer and its problem.
        QCOMPARE(notices.at(0).at(1).toString(), QStringLiteral("A: нет бумаги"));

        // The printer is back: the picture goes out and the title says so.
        m_system->UpdatePrinter(QStringLiteral("A"), [](TFakePrinter& p) {
            p.State = TPrinterStatus::TState::Idle;
            p.Reasons.clear();
        });
        QTRY_VERIFY_WITH_TIMEOUT(picturesLeft(QStringLiteral("W1")).isEmpty(), 10000);
        QTRY_COMPARE(m_w->windowTitle(), title("РАБОТАЕТ"));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(m_system->Jobs().size(), 1);
    }

    // Errors made a file: the window says ОЖИДАНИЕ ПАПКИ everywhere, the log says what to do, and the
    // picture goes out once the file is gone.
    void aWaitForOneOfTheServersFoldersIsShownAndEnds() {
        m_fx->writeFile(QStringLiteral("Errors"), "not a folder");
        addPicture(QStringLiteral("F1"), QStringLiteral("1.bmp"));
        m_w->btSpoolStartStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(m_w->windowTitle(), title("ОЖИДАНИЕ ПАПКИ"), 10000);
        checkState(TServerState::WaitingForFolder);
        const QString line =
            QStringLiteral("Папка Errors — файл, а не папка: уберите или переименуйте файл, печать ждёт");
        QTRY_COMPARE_WITH_TIMEOUT(m_fx->logTexts().count(line), 1, 10000);
        QVERIFY(m_system->Jobs().isEmpty());

        QVERIFY(QFile::remove(m_fx->path(QStringLiteral("Errors"))));
        QTRY_VERIFY_WITH_TIMEOUT(picturesLeft(QStringLiteral("F1")).isEmpty(), 10000);
        QTRY_COMPARE(m_w->windowTitle(), title("РАБОТАЕТ"));
        QCOMPARE(m_fx->logTexts().count(line), 1);
        QCOMPARE(m_system->Jobs().size(), 1);
    }

    void theTestPreviewGoesOnOrStopsAfterThatPicture() {
        QSignalSpy notices(m_w, &TMainWindow::operatorNotified);
        m_w->cbTestPrint->setChecked(true);
        for (const char* name : {"1.bmp", "2.bmp", "3.bmp"})
            addPicture(QStringLiteral("T1"), QString::fromLatin1(name));
        // Every preview shown is answered (a third one, which must not come, with "Остановить" too).
        const auto shown = std::make_shared<QStringList>();
        const auto stop = [shown](TTestPageDialog* form) {
            *shown << form->windowTitle();
            form->btStop->click();
        };
        OnNextDialog<TTestPageDialog>(
            [shown, stop](TTestPageDialog* form) {
                *shown << form->windowTitle();
                form->btNext->click();
                OnNextDialog<TTestPageDialog>(
                    [stop](TTestPageDialog* again) {
                        stop(again);
                        OnNextDialog<TTestPageDialog>(stop, 300);
                    },
                    1000);
            },
            1000);
        m_w->btSpoolStartStopClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_w->Engine->SpoolActive, 20000);
        // The picture shown when the operator stopped stays in its order, as does the next one; the one
        // let go went to TestPrint/ with its settings.
        QTRY_COMPARE(picturesLeft(QStringLiteral("T1")),
                     (QStringList{QStringLiteral("2.bmp"), QStringLiteral("3.bmp")}));
        QVERIFY(QFileInfo::exists(m_fx->path(QStringLiteral("TestPrint/T1/1.bmp"))));
        QVERIFY(QFileInfo::exists(m_fx->path(QStringLiteral("TestPrint/T1/1.bmp.ini"))));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Просмотрен без печати: T1/1.bmp > TestPrint/T1")));
        QCOMPARE(*shown, (QStringList{QStringLiteral("T1/1.bmp - Предварительный просмотр"),
                                      QStringLiteral("T1/2.bmp - Предварительный просмотр")}));
        QCOMPARE(m_w->TestPrintForm->btNext->text(), QStringLiteral("Далее"));
        QCOMPARE(m_w->TestPrintForm->btStop->text(), QStringLiteral("Остановить"));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Остановка оператором после просмотра: T1/2.bmp")));
        QVERIFY(m_system->Jobs().isEmpty());
        QCOMPARE(notices.count(), 0); // the operator's own stop is no error
        QCOMPARE(m_w->windowTitle(), title("ОСТАНОВЛЕН"));
        QVERIFY(m_w->btSpoolStartStop->isEnabled());
    }

private:
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<WindowFixture> m_fx;
    TMainWindow* m_w = nullptr;
};

QTEST_MAIN(TestOperatorNotice)
#include "test_operatornotice.moc"
