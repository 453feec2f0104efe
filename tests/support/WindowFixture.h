#pragma once

// Helpers for widget tests: each test runs the real main window in a fresh working folder, with
// message boxes answered by the test.
#include "gui/main/MainWindow.h"
#include "gui/widgets/LogView.h"
#include "gui/widgets/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

// The texts of a list's items, top to bottom.
inline QStringList ListItems(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

class WindowFixture {
public:
    WindowFixture() : m_oldDir(QDir::currentPath()) {
        QDir::setCurrent(m_dir.path());
        // Start-at-log-in entries go to a folder of the test, never the user's own.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        MessageBoxSeam::Reset();
        MessageBoxSeam::SetUnattended(true);
    }
    ~WindowFixture() {
        m_window.reset();
        QDir::setCurrent(m_oldDir);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Creates the window (its creation loads the settings), shows it and waits for its first activation.
    TMainWindow* start() {
        m_window = std::make_unique<TMainWindow>();
        m_window->show();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return m_window.get();
    }

    // Closes the window the way the operator does, answering the question with Yes.
    void closeWithYes() {
        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_window->close();
        QVERIFY(m_window->DestroyDone());
        m_window.reset();
    }

    TMainWindow* window() const { return m_window.get(); }

    static QStringList shownTexts() {
        QStringList texts;
        for (const auto& box : MessageBoxSeam::Shown())
            texts << box.text;
        return texts;
    }

    // The window's log lines without their time stamps.
    QStringList logTexts() const {
        QStringList texts;
        const TLogView* log = m_window->lbLog;
        for (int i = 0; i < log->Count(); ++i) {
            const QString line = log->Line(i);
            texts << line.mid(line.indexOf(QStringLiteral(" > ")) + 3);
        }
        return texts;
    }

    // Gives a file or folder a modification time in the past, as if it had been written long ago.
    void age(const QString& name, int seconds = 10) const {
        const QDateTime when = QDateTime::currentDateTime().addSecs(-seconds);
        QVERIFY(QFileInfo::exists(path(name)));
        const QByteArray native = QFile::encodeName(path(name));
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
        times[0].tv_nsec = times[1].tv_nsec = 0;
        QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    }

private:
    QString m_oldDir;
    QByteArray m_oldConfig;
    QTemporaryDir m_dir;
    std::unique_ptr<TMainWindow> m_window;
};
