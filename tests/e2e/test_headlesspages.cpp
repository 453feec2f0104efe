// The server without a window keeps its test pages as files beside their pictures in TestPrint/: a page
// never replaces a file, not even a kept picture whose name is another picture's page name.
#include "core/headless/HeadlessServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

class TestHeadlessPages : public QObject {
    Q_OBJECT

private:
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QImage Page(const QColor& colour) {
        QImage page(60, 40, QImage::Format_RGB888);
        page.fill(colour);
        return page;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    void cleanup() {
        QDir::setCurrent(m_previous);
        m_dir.reset();
    }

    void pagesGoBesideTheirPicturesAndReplaceNothing() {
        // A picture kept from an earlier run, named as the page of another picture of the same order.
        QVERIFY(QDir().mkpath(QStringLiteral("TestPrint/o")));
        QFile kept(QStringLiteral("TestPrint/o/a.png.png"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("a kept picture") == 14);
        kept.close();

        THeadlessServer server;
        server.ShowTestPage(QStringLiteral("o"), QStringLiteral("a.png"), Page(Qt::red));
        server.ShowTestPage(QStringLiteral("p"), QStringLiteral("1.jpg"), Page(Qt::green));
        server.ShowTestPage(QStringLiteral("p"), QStringLiteral("1.jpg"), Page(Qt::blue)); // shown again

        QCOMPARE(ReadAll(QStringLiteral("TestPrint/o/a.png.png")), QByteArray("a kept picture"));
        const struct {
            const char* file;
            QColor colour;
        } pages[] = {{"TestPrint/o-2/a.png.png", Qt::red},
                     {"TestPrint/p/1.jpg.png", Qt::green},
                     {"TestPrint/p-2/1.jpg.png", Qt::blue}};
        for (const auto& page : pages) {
            const QImage written(QString::fromLatin1(page.file));
            QVERIFY2(!written.isNull(), page.file);
            QCOMPARE(written.pixelColor(30, 20), page.colour);
        }
        // Nothing else was left there (no half-written files).
        QCOMPARE(QDir(QStringLiteral("TestPrint/p")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("1.jpg.png")});
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;
};

QTEST_GUILESS_MAIN(TestHeadlessPages)
#include "test_headlesspages.moc"
