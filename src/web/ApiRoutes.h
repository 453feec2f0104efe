#pragma once

#include "web/ConsoleContext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The JSON API's routes (docs/API.md): each its method, path, whether it is answered without a session
// or token, and its handler. A route that changes anything is a POST.
struct TRoute {
    using THandler =
        std::function<void(const TConsoleContext&, const TWebRequest&, const TCaller&, const TRespond&)>;
    QByteArray Method;
    QString Path;
    bool Public = false; // the login and the question for the session
    THandler Handle;
};

const QList<TRoute>& ApiRoutes();
// The route of that path, whatever its method; nullptr when there is none.
const TRoute* FindRoute(const QString& path);
