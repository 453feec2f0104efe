/*
 * An empty QtTest suite with its main; no test slots.
 */
#include <QtTest>
class TestMainWindow : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
