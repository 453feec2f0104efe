#include "app/DarkTheme.h"
#include "app/QarnServer.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());

    // One instance per user: a second start brings the first one to the front and ends.
    try {
        if (!CheckFirstInstance(ApplicationTitle()))
            return 1;
    } catch (const eSharedResources& error) {
        ShowMessageBox(nullptr, TBoxKind::Error, error.Message());
        return 1;
    }

    ApplyDarkTheme(app);
    QApplication::setQuitOnLastWindowClosed(false);

    TQarnServer window;
    ActivationListener listener(ApplicationTitle());
    QObject::connect(&listener, &ActivationListener::activationRequested, &window,
                     &TQarnServer::RestoreFromTray);
    QObject::connect(&window, &TQarnServer::closed, &app, &QApplication::quit);
    window.show();
    const int code = QApplication::exec();
    ReleaseFirstInstance();
    return code;
}
