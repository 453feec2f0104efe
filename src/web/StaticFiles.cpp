/*
 * Loads every compiled web resource into memory once, in the constructor, keyed by the URL path it
 * is served under, so Find is only a hash lookup that returns a copy. The tree under :/web/ is
 * walked and each file becomes /static/<relative name>. index.html and login.html are then added
 * again under / and /login.
 */
#include "web/StaticFiles.h"

#include <QDirIterator>
#include <QFile>

// The resources of a static library are linked in only when something names them.
static void InitWebResources() {
    Q_INIT_RESOURCE(web);
}

namespace {
const QString kRoot = QStringLiteral(":/web/");

// The first matching suffix wins, so app.js gets text/javascript. Names with none of these
// suffixes get application/octet-stream.
QByteArray ContentType(const QString& name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".json", "application/json; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [suffix, type] : kTypes)
        if (name.endsWith(QLatin1String(suffix)))
            return type;
    return "application/octet-stream";
}

std::optional<TWebResponse> Read(const QString& resource) {
    QFile file(resource);
    // A resource that fails to open is left out of the map rather than served empty.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    TWebResponse response;
    response.ContentType = ContentType(resource);
    response.Body = file.readAll();
    response.With("Cache-Control", "no-cache");
    return response;
}
} // namespace

TStaticFiles::TStaticFiles() {
    InitWebResources();
    // Subdirectories keep their place in the URL: :/web/css/app.css becomes /static/css/app.css,
    // since mid drops the :/web/ prefix.
    for (QDirIterator it(kRoot, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString resource = it.next();
        if (std::optional<TWebResponse> response = Read(resource))
            m_files.insert(QStringLiteral("/static/") + resource.mid(kRoot.size()), *response);
    }
    const std::pair<QString, QString> pages[] = {{QStringLiteral("/"), QStringLiteral("index.html")},
                                                 {QStringLiteral("/login"), QStringLiteral("login.html")}};
    // The two pages are read a second time under their short paths; if a file is absent, that path
    // simply finds nothing.
    for (const auto& [path, name] : pages)
        if (std::optional<TWebResponse> response = Read(kRoot + name))
            m_files.insert(path, *response);
}

std::optional<TWebResponse> TStaticFiles::Find(const QString& path) const {
    const auto found = m_files.constFind(path);
    if (found == m_files.cend())
        return std::nullopt;
    return *found;
}
