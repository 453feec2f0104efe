#pragma once

#include "web/HttpMessage.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The browser pages, compiled in (src/web/resources/web.qrc, prefix /web): "/" is index.html, "/login"
// login.html, "/static/<name>" the resource :/web/<name>. The map from URL to resource is made once,
// from the compiled resources themselves; a URL is only ever a key of it, never part of a file name,
// and nothing is read from the file system.
class TStaticFiles {
public:
    TStaticFiles();

    // The page or file of that path (a copy of what was read at start, with its content type and
    // Cache-Control no-cache: the browser asks again with its ETag); nothing when there is none.
    std::optional<TWebResponse> Find(const QString& path) const;
    // Every path served, for tests and the log.
    QStringList Paths() const { return m_files.keys(); }

private:
    QHash<QString, TWebResponse> m_files; // URL path -> response
};
