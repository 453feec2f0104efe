/*
 * Runs the web console. TWebConsole owns the HTTP(S) server, engine watch, journal, sessions,
 * login throttle and credentials, and passes them to route handlers as one context. Start, Apply
 * and Restart read the settings file and decide the enabled flag, address and port. Listen then
 * stops any server and starts a new one, on loopback only while no password is set. Every request
 * passes through Handle. In order, it gates by client and Host, serves metrics and static pages,
 * and identifies the caller. It then checks route, method, origin and CSRF token, and wraps the
 * answer with an entity tag.
 */
#include "web/WebConsole.h"

#include "core/engine/PrintEngine.h"
#include "core/files/FileSizeLimit.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"
#include "web/ApiRoutes.h"
#include "web/ApiTokens.h"
#include "web/ClientAccess.h"
#include "web/ConstantTime.h"
#include "web/Metrics.h"
#include "web/PasswordHash.h"
#include "web/SessionApi.h"
#include "web/WebServer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

namespace {
TWebResponse Refused(int status, const QString& reason) {
    return TWebResponse::Error(status, reason);
}

// The TLS configuration of the certificate and key files (PEM); the reason when they do not load.
std::optional<QSslConfiguration> LoadTls(const TWebSettings& settings, QString* error) {
    QFile certificateFile(settings.Certificate);
    QFile keyFile(settings.Key);
    // Both files must open before either is read, and the first that fails is the one named in the
    // error.
    if (!certificateFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("не читается сертификат ") + settings.Certificate;
        return std::nullopt;
    }
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("не читается ключ ") + settings.Key;
        return std::nullopt;
    }
    // Checked on the open files before they are read: a certificate chain and its key are a few kilobytes.
    for (const QFile* file : {&certificateFile, &keyFile})
        if (const qint64 size = file->size(); size > kMaxStoreFileBytes) {
            *error = QStringLiteral("файл слишком велик (%1), не прочитан: %2")
                         .arg(SizeText(size), file->fileName());
            return std::nullopt;
        }
    // The certificate file may hold a whole chain, and every PEM certificate in it is used. An
    // empty list means none was found.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
    const QByteArray keyText = keyFile.readAll();
    QSslKey key;
    // The file does not say which algorithm its key uses, so RSA, EC and DSA are tried in turn
    // until one loads.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa})
        if (key.isNull())
            key = QSslKey(keyText, algorithm, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        *error = chain.isEmpty() ? QStringLiteral("в файле нет сертификата: ") + settings.Certificate
                                 : QStringLiteral("в файле нет ключа: ") + settings.Key;
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Clients are not asked for certificates, so no peer verification takes place.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

// TLS is used only when both a certificate and a key are named; either one alone means plain HTTP.
bool TlsAsked(const TWebSettings& settings) {
    return !settings.Certificate.isEmpty() && !settings.Key.isEmpty();
}

// A response to a GET with its entity tag, or 304 when the client has it already.
TWebResponse Tagged(const TWebRequest& request, TWebResponse response) {
    // Only successful GET answers are tagged; errors and POST replies pass through unchanged.
    if (request.Method != "GET" || response.Status != HttpStatus::Ok)
        return response;
    // The tag comes from the body, so the same content gives the same tag. A 304 carries over only
    // the Cache-Control headers of the full response plus that ETag.
    const QByteArray tag = EntityTag(response.Body);
    if (MatchesEntityTag(request, tag)) {
        TWebResponse unchanged = TWebResponse::Empty(HttpStatus::NotModified);
        for (const auto& header : std::as_const(response.Headers))
            if (header.first.compare("Cache-Control", Qt::CaseInsensitive) == 0)
                unchanged.Headers.append(header);
        return unchanged.With("ETag", tag);
    }
    return response.With("ETag", tag);
}

TWebResponse MethodNotAllowed(const QByteArray& allowed) {
    return TWebResponse::Error(HttpStatus::MethodNotAllowed, QStringLiteral("Метод не поддерживается"))
        .With("Allow", allowed);
}
} // namespace

// Without a password the Address setting is ignored and only loopback is used. '*' means every
// interface, localhost (any case) means loopback, and anything else is parsed as a literal IP. A
// name that is not an IP gives a null address, which Listen refuses.
QHostAddress ListenAddress(const TWebSettings& settings, bool passwordSet) {
    if (!passwordSet)
        return QHostAddress(QHostAddress::LocalHost);
    const QString address = settings.Address.trimmed();
    if (address == QStringLiteral("*"))
        return QHostAddress(QHostAddress::Any);
    if (address.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    return QHostAddress(address);
}

QString ConsoleUrl(const TWebSettings& settings, bool passwordSet) {
    const QHostAddress address = ListenAddress(settings, passwordSet);
    QString host = QStringLiteral("127.0.0.1");
    if (!address.isNull() && address != QHostAddress(QHostAddress::Any) &&
        address != QHostAddress(QHostAddress::AnyIPv4) && address != QHostAddress(QHostAddress::AnyIPv6))
        host = address.protocol() == QAbstractSocket::IPv6Protocol
                   ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                   : address.toString();
    return (TlsAsked(settings) ? QStringLiteral("https://") : QStringLiteral("http://")) + host +
           QLatin1Char(':') + QString::number(settings.Port) + QLatin1Char('/');
}

// The context bundles the engine, these members and this console, and every route handler receives
// it.
TWebConsole::TWebConsole(TPrintEngine& engine, const QString& settingsFile, QObject* parent)
    : QObject(parent), m_engine(engine), m_settingsFile(settingsFile), m_watch(engine),
      m_journal(TPrintJournal::FileIn(Path.Data)),
      m_credentials(settingsFile), m_context{engine,     m_watch,       m_journal, m_sessions,
                                             m_throttle, m_credentials, this} {}

TWebConsole::~TWebConsole() = default;

void TWebConsole::Start() {
    // Start takes every setting from the file, including enabled, address and port.
    m_settings = LoadWebSettings(m_settingsFile);
    Listen();
}

void TWebConsole::Apply(const TWebSettings& settings) {
    // The file supplies everything but enabled, address and port, which come from the caller.
    // Nothing restarts when the result equals the running settings, the listening state matches
    // enabled, and the loopback mode still matches whether a password is set.
    TWebSettings next = LoadWebSettings(m_settingsFile);
    next.Enabled = settings.Enabled;
    next.Address = settings.Address;
    next.Port = settings.Port;
    if (next == m_settings && Listening() == next.Enabled && m_loopbackOnly == !m_credentials.PasswordSet())
        return;
    m_settings = next;
    Listen();
}

void TWebConsole::Restart() {
    // Rereads the file but keeps the enabled flag, address and port last applied, then restarts
    // the server.
    const TWebSettings kept = m_settings;
    m_settings = LoadWebSettings(m_settingsFile);
    m_settings.Enabled = kept.Enabled;
    m_settings.Address = kept.Address;
    m_settings.Port = kept.Port;
    Listen();
}

void TWebConsole::Stop() {
    const bool was = Listening();
    // The server is dropped and m_port reset to 0, and only a console that was listening logs that
    // it stopped.
    m_server.reset();
    m_port = 0;
    if (was)
        m_engine.Tell(QStringLiteral("Веб-консоль остановлена"));
}

void TWebConsole::Listen() {
    // Listen always starts from nothing, so any failure below leaves the console stopped rather
    // than running on old settings.
    Stop();
    if (!m_settings.Enabled)
        return;
    const bool passwordSet = m_credentials.PasswordSet();
    const QHostAddress address = ListenAddress(m_settings, passwordSet);
    const QString where = m_settings.Address + QLatin1Char(':') + QString::number(m_settings.Port);
    // A null address here comes from an Address setting that is not '*', localhost or a literal
    // IP.
    if (address.isNull()) {
        m_engine.Tell(QStringLiteral("Веб-консоль не запущена: адрес %1 не понят").arg(m_settings.Address));
        return;
    }
    std::optional<QSslConfiguration> tls;
    if (TlsAsked(m_settings)) {
        QString error;
        tls = LoadTls(m_settings, &error);
        if (!tls) {
            m_engine.Tell(QStringLiteral("Веб-консоль не запущена: ") + error);
            return;
        }
    }
    auto server = std::make_unique<TWebServer>(
        [this](const TWebRequest& request, const TRespond& respond) { Handle(request, respond); });
    QString error;
    // Listen gives the bound port, 0 on failure. The new server replaces m_server only once it is
    // listening.
    const quint16 port = server->Listen(address, quint16(m_settings.Port), tls, &error);
    if (port == 0) {
        m_engine.Tell(
            QStringLiteral("Веб-консоль не запущена: %1: %2")
                .arg(passwordSet ? where : QStringLiteral("127.0.0.1:%1").arg(m_settings.Port), error));
        return;
    }
    m_server = std::move(server);
    m_port = port;
    // Records the mode the server started in, which Apply compares with the current password state
    // to decide whether to restart.
    m_loopbackOnly = !passwordSet;
    m_engine.Tell(QStringLiteral("Веб-консоль: ") + ConsoleUrl(m_settings, passwordSet));
    // A set but malformed hash still lets the console listen, yet Verify matches no password
    // against it, hence the warning.
    if (!passwordSet)
        m_engine.Tell(
            QStringLiteral("Веб-консоль: пароль не задан, подключиться можно только с этого компьютера "
                           "(пароль задаётся на странице «Веб-консоль» или qarnserver --web-password)"));
    else if (!PasswordHash::WellFormed(m_credentials.PasswordHash()))
        m_engine.Tell(
            QStringLiteral("Веб-консоль: пароль в настройках повреждён, войти нельзя: задайте его снова"));
}

bool TWebConsole::Identify(const TWebRequest& request, TCaller* caller, const TRespond& respond) {
    // A request with an Authorization header is judged by its bearer token alone. A wrong token
    // gets 401 even if a valid session cookie came too.
    if (request.HasHeader("Authorization")) {
        if (!ApiTokens::Matches(ClientAccess::BearerToken(request), m_credentials.Tokens())) {
            respond(Refused(HttpStatus::Unauthorized, QStringLiteral("Неверный токен")));
            return false;
        }
        caller->Kind = TCaller::TKind::Bearer;
        return true;
    }
    // Several cookies of this name may arrive. The first one that Touch accepts decides the
    // session and gives its CSRF token.
    for (const QByteArray& token : request.Cookies(SessionApi::kCookie)) {
        if (const std::optional<QByteArray> csrf = m_sessions.Touch(token)) {
            caller->Kind = TCaller::TKind::Session;
            caller->SessionToken = token;
            caller->Csrf = *csrf;
            return true;
        }
    }
    // Having no credentials is not a failure: the caller stays None, and the route decides whether
    // that is enough.
    return true;
}

void TWebConsole::Handle(const TWebRequest& request, const TRespond& respond) {
    m_watch.KeepWatching();
    // Without a password, this computer only, and by its own name: a site that made its name point at
    // 127.0.0.1 reaches nothing either.
    if (!m_credentials.PasswordSet()) {
        // Both checks apply only while no password is set. The client address must be loopback,
        // and the Host header must name loopback on this console's port.
        if (!ClientAccess::IsLoopback(request.Client)) {
            respond(Refused(HttpStatus::Forbidden,
                            QStringLiteral("Пароль веб-консоли не задан: подключиться можно "
                                           "только с этого компьютера")));
            return;
        }
        if (!ClientAccess::NamesLoopback(request.Header("Host"), m_port, request.Secure)) {
            respond(Refused(HttpStatus::Forbidden,
                            QStringLiteral("Откройте консоль по адресу %1://127.0.0.1:%2/")
                                .arg(request.Secure ? QStringLiteral("https") : QStringLiteral("http"))
                                .arg(m_port)));
            return;
        }
    }
    // Paths that ClientAccess rejects get 404 before any lookup.
    if (!ClientAccess::CleanPath(request)) {
        respond(Refused(HttpStatus::NotFound, QStringLiteral("Нет такой страницы")));
        return;
    }
    const bool get = request.Method == "GET";
    // /metrics is served before static files and routes, without identifying the caller, and
    // answers only GET.
    if (request.Path == QStringLiteral("/metrics")) {
        if (get)
            ServeMetrics(
                [request, respond](const TWebResponse& response) { respond(Tagged(request, response)); });
        else
            respond(MethodNotAllowed("GET"));
        return;
    }
    // Static pages need no login; any method but GET on them gets 405.
    if (std::optional<TWebResponse> page = m_static.Find(request.Path)) {
        respond(get ? Tagged(request, *page) : MethodNotAllowed("GET"));
        return;
    }
    const TRoute* route = FindRoute(request.Path);
    // An unknown path outside /api/ gets 404 at once. An unknown /api/ path goes on to
    // identification, so a caller without credentials gets 401 and an identified one gets 404.
    if (!route && !request.Path.startsWith(QStringLiteral("/api/"))) {
        respond(Refused(HttpStatus::NotFound, QStringLiteral("Нет такой страницы")));
        return;
    }
    TCaller caller;
    if (!Identify(request, &caller, respond))
        return;
    if (!route || (!route->Public && caller.Kind == TCaller::TKind::None)) {
        respond(caller.Kind == TCaller::TKind::None
                    ? Refused(HttpStatus::Unauthorized, QStringLiteral("Нужен вход"))
                    : Refused(HttpStatus::NotFound, QStringLiteral("Нет такого запроса")));
        return;
    }
    // Each route has one method, and the 405 names it in Allow.
    if (request.Method != route->Method) {
        respond(MethodNotAllowed(route->Method));
        return;
    }
    // Only POST is checked for origin and CSRF. Login needs no CSRF token, and bearer callers
    // never do, since the token check applies only to cookie sessions.
    if (request.Method == "POST") {
        if (!ClientAccess::OriginAllowed(request)) {
            respond(Refused(HttpStatus::Forbidden, QStringLiteral("Запрос с чужого сайта")));
            return;
        }
        const bool login = route->Path == QStringLiteral("/api/v1/login");
        // The header is compared in constant time; a missing header fails like a wrong one.
        if (caller.Kind == TCaller::TKind::Session && !login &&
            !ConstantTimeEqual(request.Header("X-CSRF-Token"), caller.Csrf)) {
            respond(Refused(HttpStatus::Forbidden, QStringLiteral("Нет токена CSRF (X-CSRF-Token)")));
            return;
        }
    }
    // Every route answer, immediate or later, passes through Tagged, so a successful GET gets an
    // ETag and may become 304.
    route->Handle(m_context, request, caller,
                  [request, respond](const TWebResponse& response) { respond(Tagged(request, response)); });
}

void TWebConsole::ServeMetrics(const TRespond& respond) {
    // The figures of the moment the counters are there (counted on the pool when the journal changed).
    m_journal.CountJobs(this, [this, respond](const TJournalQueries::TJobCounts& jobs) {
        Metrics::TFigures figures;
        figures.State = m_engine.State();
        figures.PicturesWaiting = m_watch.PicturesWaiting();
        figures.Printers = m_watch.Printers();
        figures.Now = QDateTime::currentDateTime();
        figures.Jobs = jobs;
        TWebResponse response;
        response.ContentType = Metrics::kContentType;
        response.Body = Metrics::Text(figures);
        respond(response);
    });
}
