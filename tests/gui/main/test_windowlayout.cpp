// The main window at the sizes operators use: it grows from its design size, every page lays out with
// it, and no caption, button or column title is cut. With QARN_SHOTS_DIR set, each page at each size is
// saved there as a PNG to be looked at.
#include "WindowFixture.h"
#include "gui/widgets/ImageView.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
// The texts of the page's visible controls that do not fit the room they were given.
QStringList CutTexts(QWidget* page) {
    QStringList cut;
    const auto check = [&](QWidget* widget, const QString& text, int needed, int room) {
        if (!text.isEmpty() && widget->isVisible() && needed > room)
            cut << QStringLiteral("%1 \"%2\": needs %3, has %4")
                       .arg(widget->objectName(), text)
                       .arg(needed)
                       .arg(room);
    };
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->wordWrap() || label->text().contains(QLatin1Char('<')) ||
            label->text().contains(QLatin1Char('\n')))
            continue;
        const int margin = label->margin() * 2 + label->indent() * 0;
        check(label, label->text(), label->fontMetrics().horizontalAdvance(label->text()) + margin,
              label->contentsRect().width());
    }
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty() || qobject_cast<QWidget*>(button->parent()) == nullptr ||
            button->inherits("QToolButton"))
            continue;
        check(button, button->text(), button->minimumSizeHint().width(), button->width());
    }
    for (QGroupBox* group : page->findChildren<QGroupBox*>())
        check(group, group->title(), group->minimumSizeHint().width(), group->width());
    for (QTreeWidget* tree : page->findChildren<QTreeWidget*>()) {
        const QHeaderView* header = tree->header();
        for (int column = 0; column < tree->columnCount(); ++column) {
            const QString title = tree->headerItem()->text(column);
            check(tree, title, header->sectionSizeHint(column), header->sectionSize(column));
        }
    }
    return cut;
}
} // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_fx = std::make_unique<WindowFixture>(); }
    void cleanup() {
        if (m_fx->window())
            m_fx->closeWithYes();
        m_fx.reset();
    }

    // The window grows from its design size, which stays its least; the size is kept for the next start.
    void growsAndRemembersItsSize() {
        TMainWindow* w = m_fx->start();
        QTRY_VERIFY(w->WorkerRunning());
        QCOMPARE(w->minimumSize(), QSize(TMainWindow::kWindowWidth, TMainWindow::kWindowHeight));
        QVERIFY(w->maximumWidth() > 4000 && w->maximumHeight() > 4000);
        w->resize(1300, 760);
        QCOMPARE(w->size(), QSize(1300, 760));
        w->resize(600, 400); // below the least: held at it
        QCOMPARE(w->size(), QSize(TMainWindow::kWindowWidth, TMainWindow::kWindowHeight));
        w->resize(1200, 700);
        // The previews' new sizes reach the engine once resizing rests.
        QTRY_COMPARE(w->Engine->Settings().LeftPreview, w->IM->size());
        m_fx->closeWithYes();
        const QByteArray saved = m_fx->readFile(QStringLiteral("QarnServer.ini"));
        QVERIFY2(saved.contains("Width=1200") && saved.contains("Height=700"), saved.constData());
        TMainWindow* again = m_fx->start();
        QTRY_VERIFY(again->WorkerRunning());
        QCOMPARE(again->size(), QSize(1200, 700));
    }

    // A size or place saved on a larger screen is brought inside the screen's available area.
    void opensInsideTheScreen() {
        m_fx->writeFile(QStringLiteral("QarnServer.ini"),
                        "[Main]\r\nLeft=5000\r\nTop=4000\r\nWidth=9000\r\nHeight=7000\r\n");
        TMainWindow* w = m_fx->start();
        QTRY_VERIFY(w->WorkerRunning());
        const QRect area = w->screen()->availableGeometry();
        const QSize least(TMainWindow::kWindowWidth, TMainWindow::kWindowHeight);
        QCOMPARE(w->size(), QSize(9000, 7000).boundedTo(area.size()).expandedTo(least));
        QVERIFY2(w->frameGeometry().left() <=
                     std::max(area.left(), area.right() + 1 - w->frameGeometry().width()),
                 qPrintable(QStringLiteral("left %1").arg(w->frameGeometry().left())));
        QVERIFY(w->frameGeometry().top() <=
                std::max(area.top(), area.bottom() + 1 - w->frameGeometry().height()));
    }

    void nothingIsCut_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("design size") << QSize(TMainWindow::kWindowWidth, TMainWindow::kWindowHeight);
        QTest::newRow("laptop") << QSize(1366, 768);
        QTest::newRow("full HD") << QSize(1920, 1080);
    }
    // Every page at each size: no text cut; the lists, the previews and the chart take the room.
    void nothingIsCut() {
        QFETCH(QSize, size);
        TMainWindow* w = m_fx->start();
        QTRY_VERIFY(w->WorkerRunning());
        w->resize(size);
        QCOMPARE(w->size(), size);
        const QString shots = qEnvironmentVariable("QARN_SHOTS_DIR");
        QStringList cut;
        for (int page = 0; page < w->pcMain->count(); ++page) {
            w->pcMain->setCurrentIndex(page);
            QTest::qWait(20);
            QCoreApplication::processEvents();
            // The page's least size fits: nothing is squeezed below what its controls need.
            const QSize least = w->pcMain->currentWidget()->minimumSizeHint();
            const QSize room = w->pcMain->currentWidget()->size();
            if (least.width() > room.width() || least.height() > room.height())
                cut << QStringLiteral("%1: needs %2 x %3, has %4 x %5")
                           .arg(w->pcMain->tabText(page))
                           .arg(least.width())
                           .arg(least.height())
                           .arg(room.width())
                           .arg(room.height());
            for (const QString& text : CutTexts(w->pcMain->currentWidget()))
                cut << w->pcMain->tabText(page) + QStringLiteral(": ") + text;
            if (!shots.isEmpty())
                w->grab().save(QStringLiteral("%1/%2x%3-%4.png")
                                   .arg(shots)
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(page));
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        // What grows with the window.
        w->pcMain->setCurrentIndex(0);
        QCoreApplication::processEvents();
        if (size.width() > TMainWindow::kWindowWidth) {
            QVERIFY(w->IM->width() > 240 || w->IM->height() > 240);
            QVERIFY(w->tvQueue->height() > 140);
        }
    }

private:
    std::unique_ptr<WindowFixture> m_fx;
};

QTEST_MAIN(TestWindowLayout)
#include "test_windowlayout.moc"
