#pragma once

#include <QImage>
#include <QString>

// The moments the print worker waits for whoever runs the engine: the window shows the test page and
// returns when the operator closes it; a server without a window keeps the page as a file.
class IEngineOperator {
public:
    virtual ~IEngineOperator() = default;

    // Test mode: the page that would have been printed for the picture of that order, the picture at
    // its print position. Called on the worker; returns when the operator is done with the page. An
    // error raised here fails the picture as a print error does.
    virtual void ShowTestPage(const QString& orderName, const QString& fileName, const QImage& page) = 0;
};
