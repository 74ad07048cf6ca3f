#include "HttpServer.h"

#include "LiveWind.h"
#include "RequestTarget.h"
#include "WebSite.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Room for every visitor: behind a reverse proxy they all come from one
// address, so no address has a limit of its own. Instead, near the limit
// the oldest connection that waits for a request goes, from the address
// that holds the most; and the live streams, which never wait, have caps of
// their own well below it, the oldest ending first.
constexpr unsigned connectionLimit = 1000;
constexpr std::size_t connectionsKeptFree = 50;
constexpr std::size_t streamsInAll = 384;
constexpr std::size_t streamsPerAddress = 128;
// What the kernel holds of an answer for a client that doesn't read it:
// without a bound, a loopback connection's buffer grows to megabytes, each
// filled by the server's thread while other visitors wait.
constexpr int sendBufferBytes = 128 * 1024;
constexpr unsigned idleTimeoutSeconds = 10;
constexpr std::size_t requestHeadLimit = 16 * 1024;
// The library's memory for a connection, which holds the head and a record
// for each header and query parameter: room for a head of requestHeadLimit
// and a target of many parameters, so that such a request is answered
// (431, 414) rather than dropped. Pages that it never writes cost nothing.
constexpr std::size_t connectionMemory = 64 * 1024;
// From a connection's start, or its last answer, to a whole request head.
constexpr std::chrono::seconds requestHeadDeadline{10};
constexpr std::chrono::seconds housekeepingInterval{1};

// Without inline script or style: the page's own files alone.
constexpr const char *contentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

HttpServer &serverOf(void *cls)
{
    return *static_cast<HttpServer *>(cls);
}

// A request as the server knows it from its first line on.
struct RequestState
{
    int refusal = 0; // the status its target earns, or 0
    bool answered = false;
};

// The target as the client sent it, before the library decodes it.
void *requestStarted(void *, const char *target, MHD_Connection *)
{
    return new RequestState{RequestTargetFault(QByteArray(target)), false};
}

MHD_Result answerRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                         const char *version, const char *, size_t *uploadSize, void **requestState)
{
    *uploadSize = 0; // a body is never read
    return serverOf(cls).answer(connection, url, method, version, requestState) ? MHD_YES : MHD_NO;
}

void notifyConnection(void *cls, MHD_Connection *connection, void **socketState, MHD_ConnectionNotificationCode code)
{
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        serverOf(cls).connectionStarted(connection, socketState);
    else
        serverOf(cls).connectionClosed(socketState);
}

void notifyCompleted(void *cls, MHD_Connection *connection, void **requestState, MHD_RequestTerminationCode)
{
    delete static_cast<RequestState *>(*requestState);
    *requestState = nullptr;
    serverOf(cls).requestCompleted(connection);
}

void logLibrary(void *cls, const char *format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    serverOf(cls).log(QString::fromLocal8Bit(text).trimmed());
}

void addSafetyHeaders(MHD_Response *response)
{
    MHD_add_response_header(response, "Content-Security-Policy", contentSecurityPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
}

} // namespace

// A connection as the server keeps an eye on it.
struct HttpServer::Watch
{
    int socket = -1;
    QByteArray address; // the client's, without its port
    Clock::time_point waitingSince; // for a request head
    bool inRequest = false;
    bool closing = false;
};

// A page's live stream: the events after `sequence`, written as the socket
// takes them.
struct HttpServer::Stream
{
    HttpServer *server = nullptr;
    MHD_Connection *connection = nullptr;
    int64_t sequence = 0;
    QByteArray pending;
    bool parked = false;
    Watch *watch = nullptr;
    bool ended = false; // made way for a newer one
};

namespace {

ssize_t readStream(void *cls, uint64_t, char *buffer, size_t size)
{
    auto &stream = *static_cast<HttpServer::Stream *>(cls);
    return stream.server->readStream(stream, buffer, size);
}

void freeStream(void *cls)
{
    auto *stream = static_cast<HttpServer::Stream *>(cls);
    stream->server->streamClosed(stream);
}

// An answer in pieces: the one being written, and the way to the next.
struct Pieces
{
    std::function<QByteArray()> next;
    QByteArray pending;
    qsizetype written = 0; // of pending
};

ssize_t readPieces(void *cls, uint64_t, char *buffer, size_t size)
{
    auto &pieces = *static_cast<Pieces *>(cls);
    if (pieces.written == pieces.pending.size()) {
        pieces.pending = pieces.next();
        pieces.written = 0;
        if (pieces.pending.isEmpty())
            return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const std::size_t length = std::min(size, static_cast<std::size_t>(pieces.pending.size() - pieces.written));
    std::memcpy(buffer, pieces.pending.constData() + pieces.written, length);
    pieces.written += qsizetype(length);
    return static_cast<ssize_t>(length);
}

void freePieces(void *cls)
{
    delete static_cast<Pieces *>(cls);
}

} // namespace

HttpServer::HttpServer(HttpSettings settings, LiveWind &live, WebSite &site)
    : m_settings(std::move(settings)), m_live(live), m_site(site)
{
}

HttpServer::~HttpServer()
{
    stop();
    m_thread.wait();
}

bool HttpServer::startDaemon(unsigned flags)
{
    sockaddr_in address4 = {};
    sockaddr_in6 address6 = {};
    const sockaddr *address = nullptr;
    if (m_settings.address.protocol() == QAbstractSocket::IPv4Protocol) {
        address4.sin_family = AF_INET;
        address4.sin_port = htons(m_settings.port);
        address4.sin_addr.s_addr = htonl(m_settings.address.toIPv4Address());
        address = reinterpret_cast<const sockaddr *>(&address4);
    } else if (m_settings.address.protocol() == QAbstractSocket::IPv6Protocol) {
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(m_settings.port);
        const Q_IPV6ADDR bytes = m_settings.address.toIPv6Address();
        std::memcpy(&address6.sin6_addr, &bytes, sizeof bytes);
        address = reinterpret_cast<const sockaddr *>(&address6);
        flags |= MHD_USE_IPv6;
    }
    m_daemon = MHD_start_daemon(
        flags | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, m_settings.port, nullptr, nullptr,
        &answerRequest, this,
        // First, or the library tells on stderr, in its own words, that it isn't.
        MHD_OPTION_EXTERNAL_LOGGER, &logLibrary, this,
        MHD_OPTION_CONNECTION_LIMIT, connectionLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, idleTimeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
        MHD_OPTION_URI_LOG_CALLBACK, &requestStarted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &notifyConnection, this,
        MHD_OPTION_NOTIFY_COMPLETED, &notifyCompleted, this,
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
        // Tolerant, so that a malformed request line reaches answer() and
        // is answered 400 there rather than dropped without a word.
        MHD_OPTION_STRICT_FOR_CLIENT, 0,
        MHD_OPTION_SOCK_ADDR, address,
        MHD_OPTION_END);
    return m_daemon != nullptr;
}

namespace {

// A descriptor for each connection and the rest of windlog's: the usual
// soft limit of 1024 would refuse visitors before the server's own limit.
void allowDescriptorsForConnections()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    const rlim_t wanted = std::min<rlim_t>(files.rlim_max, connectionLimit + 1024);
    if (files.rlim_cur < wanted) {
        files.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Why the server couldn't start, in the user's words where the library's
// own ("Failed to bind to port 8080: Address already in use") has a usual
// cause.
QString startError(const QString &said)
{
    const std::pair<int, const char *> causes[] = {
        {EADDRINUSE, "another program serves on that port already; give another with --http ADDRESS:PORT"},
        {EACCES, "a port below 1024 is for root alone; give one above, with --http ADDRESS:PORT"},
        {EADDRNOTAVAIL, "that address isn't one of this machine's; give one of its own, or leave it out for all"},
    };
    for (const auto &[number, cause] : causes) {
        if (said.contains(QString::fromLocal8Bit(std::strerror(number))))
            return QString::fromLatin1(cause);
    }
    return said;
}

} // namespace

bool HttpServer::start(QString &error)
{
    allowDescriptorsForConnections();
    // Every interface: IPv6 and IPv4 on one socket, or IPv4 alone on a
    // machine without IPv6.
    const bool everyInterface = m_settings.address.isNull();
    if (!startDaemon(everyInterface ? MHD_USE_DUAL_STACK : 0) && everyInterface) {
        m_startErrors.clear();
        startDaemon(0);
    }
    if (!m_daemon || !m_thread.wakeUp().isValid()) {
        error = startError(m_startErrors.isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : m_startErrors);
        return false;
    }
    m_startErrors.clear();
    m_port = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
    m_listening = true;
    return true;
}

void HttpServer::begin()
{
    m_thread.start([this] { run(); });
}

void HttpServer::log(const QString &message)
{
    // Only while starting: what a client does wrong later is no news.
    if (!m_listening)
        m_startErrors += (m_startErrors.isEmpty() ? QString() : QStringLiteral("; ")) + message;
}

void HttpServer::newsArrived()
{
    m_thread.wake();
}

void HttpServer::stop()
{
    m_thread.requestStop();
}

bool HttpServer::finish(WorkerThread::Clock::time_point deadline)
{
    return m_thread.waitUntil(deadline);
}

void HttpServer::run()
{
    const int epoll = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD)->epoll_fd;
    auto nextHousekeeping = Clock::now() + housekeepingInterval;
    while (!m_thread.stopRequested()) {
        MHD_UNSIGNED_LONG_LONG timeout = 0;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextHousekeeping - Clock::now()).count();
        if (MHD_get_timeout(m_daemon, &timeout) == MHD_YES)
            wait = std::min<long long>(wait, static_cast<long long>(timeout));
        pollfd ready[2] = {{epoll, POLLIN, 0}, {m_thread.wakeUp().fd(), POLLIN, 0}};
        ::poll(ready, 2, static_cast<int>(std::max<long long>(wait, 0)));
        if (ready[1].revents) {
            m_thread.wakeUp().drain();
            resumeStreams();
        }
        MHD_run(m_daemon);
        if (Clock::now() >= nextHousekeeping) {
            closeSlowClients();
            nextHousekeeping = Clock::now() + housekeepingInterval;
        }
    }
    // Every stream ends (a parked one must be resumed before the daemon
    // stops), then the daemon.
    resumeStreams();
    MHD_run(m_daemon);
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

void HttpServer::resumeStreams()
{
    std::vector<Stream *> parked;
    parked.swap(m_parked);
    for (Stream *stream : parked) {
        stream->parked = false;
        MHD_resume_connection(stream->connection);
    }
}

// A client that trickles its request head a byte at a time is never idle,
// so the library's timeout doesn't end it: its socket is shut down here,
// and the library closes the connection.
void HttpServer::closeSlowClients()
{
    const auto now = Clock::now();
    for (Watch *watch : m_watches) {
        if (!watch->inRequest && !watch->closing && now - watch->waitingSince > requestHeadDeadline) {
            ::shutdown(watch->socket, SHUT_RDWR);
            watch->closing = true;
        }
    }
}

namespace {

QByteArray addressOf(MHD_Connection *connection)
{
    const auto *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const sockaddr *address = info ? info->client_addr : nullptr;
    if (!address)
        return {};
    if (address->sa_family == AF_INET)
        return QByteArray(reinterpret_cast<const char *>(&reinterpret_cast<const sockaddr_in *>(address)->sin_addr), 4);
    if (address->sa_family == AF_INET6)
        return QByteArray(reinterpret_cast<const char *>(&reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr), 16);
    return {};
}

} // namespace

void HttpServer::connectionStarted(MHD_Connection *connection, void **socketState)
{
    auto *watch = new Watch;
    watch->socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
    watch->address = addressOf(connection);
    ::setsockopt(watch->socket, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
    watch->waitingSince = Clock::now();
    m_watches.insert(watch);
    *socketState = watch;
    if (m_watches.size() + connectionsKeptFree > connectionLimit)
        closeOldestIdle();
}

// Of the connections that wait for a request (idle between requests, or
// one that trickles its head), the oldest of the address that holds the
// most connections goes: one client can't keep the others out.
void HttpServer::closeOldestIdle()
{
    std::map<QByteArray, std::size_t> held;
    for (const Watch *watch : m_watches)
        ++held[watch->address];
    Watch *oldest = nullptr;
    for (Watch *watch : m_watches) {
        if (watch->inRequest || watch->closing)
            continue;
        if (!oldest || held[watch->address] > held[oldest->address]
            || (held[watch->address] == held[oldest->address] && watch->waitingSince < oldest->waitingSince))
            oldest = watch;
    }
    if (oldest) {
        ::shutdown(oldest->socket, SHUT_RDWR);
        oldest->closing = true;
    }
}

// A new page's stream past a cap: the oldest of its address's, or of all,
// ends; its page comes back on its own a few seconds later.
void HttpServer::makeRoomForStream(const QByteArray &address)
{
    std::size_t ofAddress = 0, open = 0;
    Stream *oldestOfAddress = nullptr, *oldest = nullptr;
    for (Stream *stream : m_streams) {
        if (stream->ended)
            continue;
        ++open;
        if (!oldest)
            oldest = stream;
        if (stream->watch && stream->watch->address == address) {
            ++ofAddress;
            if (!oldestOfAddress)
                oldestOfAddress = stream;
        }
    }
    Stream *ending = ofAddress >= streamsPerAddress ? oldestOfAddress : open >= streamsInAll ? oldest : nullptr;
    if (!ending)
        return;
    ending->ended = true;
    if (ending->watch)
        ::shutdown(ending->watch->socket, SHUT_RDWR);
    if (ending->parked) {
        m_parked.erase(std::remove(m_parked.begin(), m_parked.end(), ending), m_parked.end());
        ending->parked = false;
        MHD_resume_connection(ending->connection);
    }
}

void HttpServer::connectionClosed(void **socketState)
{
    auto *watch = static_cast<Watch *>(*socketState);
    // A stream's connection may close before its response is freed.
    for (Stream *stream : m_streams) {
        if (stream->watch == watch)
            stream->watch = nullptr;
    }
    m_watches.erase(watch);
    delete watch;
    *socketState = nullptr;
}

void HttpServer::requestCompleted(MHD_Connection *connection)
{
    const auto *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto *watch = info ? static_cast<Watch *>(info->socket_context) : nullptr) {
        watch->inRequest = false;
        watch->waitingSince = Clock::now();
    }
}

namespace {

// A query's parameters, or the request's headers, by name.
WebSite::Parameter lookUp(MHD_Connection *connection, MHD_ValueKind kind)
{
    return [connection, kind](const char *name) -> std::optional<QString> {
        const char *value = MHD_lookup_connection_value(connection, kind, name);
        return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
    };
}

} // namespace

namespace {

// The size of the request's head as the client sent it.
std::size_t headSize(MHD_Connection *connection)
{
    const auto *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    return info ? info->header_size : 0;
}

} // namespace

int HttpServer::answer(MHD_Connection *connection, const char *url, const char *method, const char *version,
                       void **requestState)
{
    auto *state = static_cast<RequestState *>(*requestState);
    if (!state || state->answered) // a body that comes after the answer: dropped
        return true;
    state->answered = true;
    const auto *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto *watch = info ? static_cast<Watch *>(info->socket_context) : nullptr)
        watch->inRequest = true;

    WebResponse answer;
    const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0, head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const bool body = (length && std::strcmp(length, "0") != 0)
        || MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    const bool http11 = std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0;
    if (headSize(connection) > requestHeadLimit)
        answer = WebSite::error(431, QStringLiteral("The request's head is too large."));
    else if (!get && !head)
        answer = WebSite::error(405, QStringLiteral("Only GET and HEAD are answered here."));
    else if (state->refusal == 414)
        answer = WebSite::error(414, QStringLiteral("The address is too long, or has too many parameters."));
    else if (state->refusal)
        answer = WebSite::error(state->refusal, QStringLiteral("The address is malformed."));
    else if ((http11 && !MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST))
             || (!http11 && std::strcmp(version, MHD_HTTP_VERSION_1_0) != 0))
        answer = WebSite::error(400, QStringLiteral("The request is malformed."));
    else if (body)
        answer = WebSite::error(413, QStringLiteral("A request here has no body."));
    else
        answer = m_site.respond(QString::fromUtf8(url), lookUp(connection, MHD_GET_ARGUMENT_KIND),
                                lookUp(connection, MHD_HEADER_KIND));

    MHD_Response *response = nullptr;
    if (answer.eventStream && get) {
        Watch *watch = info ? static_cast<Watch *>(info->socket_context) : nullptr;
        makeRoomForStream(watch ? watch->address : QByteArray());
        auto *stream = new Stream{this, connection, m_live.latestEvent() - 1, QByteArrayLiteral("retry: 2000\n\n")};
        stream->watch = watch;
        m_streams.push_back(stream);
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &::readStream, stream, &freeStream);
    } else if (answer.pieces) {
        // A HEAD's answer has no body: no piece is ever made for it.
        auto *pieces = new Pieces{std::move(answer.pieces), {}, 0};
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, &readPieces, pieces, &freePieces);
        if (!response)
            delete pieces;
    } else {
        response = MHD_create_response_from_buffer(static_cast<size_t>(answer.body.size()), answer.body.data(),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response)
        return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.constData());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, answer.cacheControl.constData());
    if (answer.status == 405)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (!answer.etag.isEmpty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, answer.etag.constData());
        MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
    }
    if (!answer.contentEncoding.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, answer.contentEncoding.constData());
    addSafetyHeaders(response);
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

// The next events; with none yet, the stream is parked until the next window.
long HttpServer::readStream(Stream &stream, char *buffer, std::size_t size)
{
    if (m_thread.stopRequested() || stream.ended)
        return MHD_CONTENT_READER_END_OF_STREAM;
    if (stream.pending.isEmpty())
        stream.pending = m_live.eventsAfter(stream.sequence);
    if (stream.pending.isEmpty()) {
        stream.parked = true;
        m_parked.push_back(&stream);
        MHD_suspend_connection(stream.connection);
        return 0;
    }
    const std::size_t length = std::min(size, static_cast<std::size_t>(stream.pending.size()));
    std::memcpy(buffer, stream.pending.constData(), length);
    stream.pending.remove(0, static_cast<qsizetype>(length));
    return static_cast<long>(length);
}

void HttpServer::streamClosed(Stream *stream)
{
    if (stream->parked)
        m_parked.erase(std::remove(m_parked.begin(), m_parked.end(), stream), m_parked.end());
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
    delete stream;
}
