#pragma once

// Helpers for widget tests: each test runs the real main window in a fresh working folder, with
// message boxes answered by the test.
#include "app/QarnServer.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class WindowFixture {
public:
    WindowFixture() : m_oldDir(QDir::currentPath()) {
        QDir::setCurrent(m_dir.path());
        MessageBoxSeam::Reset();
        MessageBoxSeam::SetUnattended(true);
    }
    ~WindowFixture() {
        m_window.reset();
        QDir::setCurrent(m_oldDir);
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
    TQarnServer* start() {
        m_window = std::make_unique<TQarnServer>();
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

    TQarnServer* window() const { return m_window.get(); }

    static QStringList shownTexts() {
        QStringList texts;
        for (const auto& box : MessageBoxSeam::Shown())
            texts << box.text;
        return texts;
    }

    // The window's log lines without their time stamps.
    QStringList logTexts() const;

private:
    QString m_oldDir;
    QTemporaryDir m_dir;
    std::unique_ptr<TQarnServer> m_window;
};
