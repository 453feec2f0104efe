// The log page: trimming to the limit box, auto-scroll, and the file beside the program.
#include "WindowFixture.h"
#include "gui/widgets/LimitSpinBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>

// Each test gets a fresh fixture and window from init, and cleanup destroys them, so no log lines
// or settings carry over from one test to the next.
class TestLogPage : public QObject {
    Q_OBJECT

private:
    static void fill(TMainWindow* w, int lines) {
        for (int i = 0; i < lines; ++i)
            w->Log(QStringLiteral("line %1").arg(i));
    }
    // The spin box's inner line edit lets a test clear or type text as a user would, without
    // committing a value through setValue.
    static QLineEdit* limitEdit(TMainWindow* w) { return w->LogMaxLines->findChild<QLineEdit*>(); }

private Q_SLOTS:
    // The settings file is written before start so the window loads AutoStart off and the 9999
    // limit; clearing the list afterwards keeps start-up lines out of every count.
    void init() {
        m_fx = std::make_unique<WindowFixture>();
        m_fx->writeFile(QStringLiteral("QarnServer.ini"),
                        "[Main]\r\nAutoStart=0\r\n[Log]\r\nMaxLines=9999\r\n");
        m_w = m_fx->start();
        m_w->lbLog->Clear();
    }
    // Resetting the fixture ends the window that m_w points to, so m_w must not be used until the
    // next init.
    void cleanup() { m_fx.reset(); }

    void lineHasTimeStampArrowAndText() {
        // A fixed clock makes the stamp predictable: the hour shows without a leading zero (9),
        // while the day, month, minutes and seconds keep theirs.
        m_w->Clock = [] { return QDateTime(QDate(2026, 12, 15), QTime(9, 4, 5)); };
        m_w->Log(QStringLiteral("Принтер «Эпсон» 東京"));
        QCOMPARE(m_w->lbLog->Line(0), QStringLiteral("15.12.2026 9:04:05 > Принтер «Эпсон» 東京"));
        // The file gets the same text, encoded as UTF-8 and ended with CRLF.
        QVERIFY(m_fx->readFile(QStringLiteral("QarnServer.log"))
                    .endsWith(QStringLiteral("15.12.2026 9:04:05 > Принтер «Эпсон» 東京\r\n").toUtf8()));
    }

    void atTheLimitOneMoreLineDropsTheOldest() {
        m_w->LogMaxLines->setValue(10);
        fill(m_w, 11);
        QCOMPARE(m_w->lbLog->Count(), 10);
        QVERIFY(m_w->lbLog->Line(0).endsWith(QStringLiteral("> line 1")));
        QVERIFY(m_w->lbLog->Line(9).endsWith(QStringLiteral("> line 10")));
        QCOMPARE(m_w->lbLog->CurrentRow(), 9); // the newest line stays selected
    }

    // Lowering the limit does not trim at once; the next logged line trims 501 lines down to 10.
    void loweringTheLimitActsWithTheNextLine() {
        fill(m_w, 500);
        m_w->LogMaxLines->setValue(10);
        QCOMPARE(m_w->lbLog->Count(), 500);
        m_w->Log(QStringLiteral("next"));
        QCOMPARE(m_w->lbLog->Count(), 10);
        QVERIFY(m_w->lbLog->Line(9).endsWith(QStringLiteral("> next")));
    }

    // The limit is taken from the typed text, not the committed value: empty text counts as 9999,
    // so 31 lines stay, and "5" trims to 5 although the box itself allows no less than 10.
    void limitIsReadFromTheTextBeingTyped() {
        fill(m_w, 30);
        limitEdit(m_w)->clear(); // empty box: 9999
        m_w->Log(QStringLiteral("a"));
        QCOMPARE(m_w->lbLog->Count(), 31);

        m_w->LogMaxLines->setFocus();
        QTest::keyClick(limitEdit(m_w), Qt::Key_5);
        QCOMPARE(m_w->LogMaxLines->text(), QStringLiteral("5"));
        m_w->Log(QStringLiteral("b"));
        QCOMPARE(m_w->lbLog->Count(), 5);

        // Leaving the box shows the nearest limit.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(m_w->LogMaxLines, &out);
        QCOMPARE(m_w->LogMaxLines->text(), QStringLiteral("10"));
        QCOMPARE(m_w->LogMaxLines->value(), 10);
        limitEdit(m_w)->clear();
        QCoreApplication::sendEvent(m_w->LogMaxLines, &out);
        QCOMPARE(m_w->LogMaxLines->value(), 10);
    }

    // With auto-scroll off, new lines leave the current row where the user put it.
    void withoutAutoScrollTheSelectionStays() {
        fill(m_w, 5);
        m_w->cbAutoScroll->setChecked(false);
        m_w->lbLog->SetCurrentRow(1);
        fill(m_w, 3);
        QCOMPARE(m_w->lbLog->CurrentRow(), 1);
        QCOMPARE(m_w->lbLog->Count(), 8);
    }

    // The file is never trimmed: all 20 lines are kept while the list holds 10. Once the file is
    // deleted, the next line starts a new file holding only itself.
    void fileKeepsEverythingAndComesBackWhenDeleted() {
        m_w->LogMaxLines->setValue(10);
        fill(m_w, 20);
        const QByteArray log = m_fx->readFile(QStringLiteral("QarnServer.log"));
        QVERIFY(log.contains("> line 0\r\n"));
        QVERIFY(log.contains("> line 19\r\n"));

        QVERIFY(QFile::remove(m_fx->path(QStringLiteral("QarnServer.log"))));
        m_w->Log(QStringLiteral("fresh"));
        const QByteArray fresh = m_fx->readFile(QStringLiteral("QarnServer.log"));
        QVERIFY(fresh.endsWith("> fresh\r\n"));
        QCOMPARE(fresh.count('\n'), 1);
    }

    void unwritableFileNeverDisturbsTheWindow() {
        // A folder in place of the file: no write can succeed, whoever runs the test.
        QVERIFY(QFile::remove(m_fx->path(QStringLiteral("QarnServer.log"))));
        QVERIFY(QDir().mkdir(m_fx->path(QStringLiteral("QarnServer.log"))));
        m_w->Log(QStringLiteral("still shown"));
        QVERIFY(m_w->lbLog->Line(m_w->lbLog->Count() - 1).endsWith(QStringLiteral("> still shown")));
        QVERIFY(MessageBoxSeam::Shown().isEmpty());
    }

    // Thousands of lines cost the view two changes a batch: the oldest dropped in one block, the new
    // ones added in another; the list keeps its limit line for line meanwhile.
    void manyLinesReachTheViewInBatchesWithinTheLimit() {
        QAbstractItemModel* view = m_w->lbLog->model();
        QSignalSpy inserted(view, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(view, &QAbstractItemModel::rowsRemoved);
        fill(m_w, 20000);
        QCOMPARE(m_w->lbLog->Count(), 9999);
        QVERIFY(m_w->lbLog->Line(0).endsWith(QStringLiteral("> line 10001")));
        QCOMPARE(m_w->lbLog->CurrentRow(), 9998);
        QTRY_COMPARE(view->rowCount(), 9999);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(view->index(0, 0).data().toString(), m_w->lbLog->Line(0));
        QCOMPARE(view->index(9998, 0).data().toString(), m_w->lbLog->Line(9998));
        QCOMPARE(m_w->lbLog->currentIndex().row(), 9998);

        fill(m_w, 5000);
        QCOMPARE(m_w->lbLog->Count(), 9999);
        QTRY_COMPARE(inserted.count(), 2);
        QCOMPARE(removed.count(), 1);
        // Argument 2 of rowsRemoved is the last removed row: rows 0 to 4999.
        QCOMPARE(removed.at(0).at(2).toInt(), 4999); // rows 0 .. 4999 in one block
        QCOMPARE(view->rowCount(), 9999);
        QVERIFY(view->index(9998, 0).data().toString().endsWith(QStringLiteral("> line 4999")));
        QCOMPARE(m_w->lbLog->currentIndex().row(), 9998);
    }

private:
    std::unique_ptr<WindowFixture> m_fx;
    TMainWindow* m_w = nullptr;
};

// QTEST_MAIN creates the application and runs every private slot, each wrapped by init and
// cleanup.
QTEST_MAIN(TestLogPage)
#include "test_logpage.moc"
