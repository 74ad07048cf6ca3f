#include "HttpClient.h"

#include <QDateTime>

#include <curl/curl.h>

#include <algorithm>

namespace {

// An answer's body is only ever read for a reason: its start is enough.
constexpr qsizetype bodyLimit = 16 * 1024;

struct Transfer
{
    UploadAnswer answer;
    const std::atomic<bool> *abandon = nullptr;
};

size_t takeBody(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const qsizetype room = bodyLimit - transfer->answer.body.size();
    if (room > 0)
        transfer->answer.body.append(data, std::min<qsizetype>(room, static_cast<qsizetype>(size * count)));
    return size * count;
}

size_t takeHeader(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare("Retry-After", Qt::CaseInsensitive) == 0) {
        transfer->answer.retryAfterSeconds
            = RetryAfterSeconds(line.mid(colon + 1).trimmed(), QDateTime::currentSecsSinceEpoch());
    }
    return size * count;
}

// Called by libcurl at least once a second while a transfer lasts.
int checkAbandoned(void *context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer *>(context)->abandon->load() ? 1 : 0;
}

} // namespace

void HttpClient::setUpLibrary()
{
    static const CURLcode setUp = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)setUp; // a failure shows in curl_easy_init()
}

HttpClient::HttpClient(QString caFile, std::chrono::seconds timeout)
    : m_curl(curl_easy_init()), m_caFile(caFile.toLocal8Bit()), m_timeout(timeout)
{
}

HttpClient::~HttpClient()
{
    curl_easy_cleanup(m_curl);
}

UploadAnswer HttpClient::send(const UploadRequest &request, const std::atomic<bool> &abandon)
{
    Transfer transfer;
    transfer.abandon = &abandon;
    if (!m_curl) {
        transfer.answer.transportError = QStringLiteral("libcurl could not be set up");
        return transfer.answer;
    }
    curl_easy_reset(m_curl);
    const QByteArray url = request.url();
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Threads and signals don't mix: no SIGALRM for time-outs.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout.count()));
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "windlog/" WINDMETER_VERSION);
    if (!m_caFile.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caFile.constData());
    if (!request.body().isEmpty()) {
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body().size()));
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, request.body().constData());
    }
    curl_slist *headers = nullptr;
    QList<QByteArray> headerLines = request.headers();
    if (!request.body().isEmpty()) {
        headerLines.append("Content-Type: " + request.contentType());
        headerLines.append("Expect:"); // the body goes at once, without a wait for "100 Continue"
    }
    for (const QByteArray &line : headerLines)
        headers = curl_slist_append(headers, line.constData());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, takeBody);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, takeHeader);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, checkAbandoned);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl_easy_perform(m_curl);
    curl_slist_free_all(headers);
    if (result == CURLE_OK) {
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
    } else {
        transfer.answer.status = 0;
        long sent = 0;
        curl_easy_getinfo(m_curl, CURLINFO_REQUEST_SIZE, &sent);
        transfer.answer.mayHaveArrived = sent > 0;
        transfer.answer.transportError = result == CURLE_OPERATION_TIMEDOUT
                                             ? QStringLiteral("no answer within %1 s").arg(double(m_timeout.count()) / 1000)
                                             : QString::fromUtf8(curl_easy_strerror(result));
    }
    return transfer.answer;
}

std::optional<int> RetryAfterSeconds(const QByteArray &value, int64_t nowSecondsSince1970)
{
    constexpr int longest = 3600; // a server's wish for longer waits an hour
    bool isNumber = false;
    const long long seconds = value.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? std::nullopt : std::optional<int>(static_cast<int>(std::min<long long>(seconds, longest)));
    // An HTTP date is in GMT, which Qt reads as an offset alone.
    QString date = QString::fromLatin1(value);
    if (date.endsWith(QLatin1String(" GMT")))
        date.replace(date.size() - 3, 3, QStringLiteral("+0000"));
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return static_cast<int>(std::clamp<int64_t>(when.toSecsSinceEpoch() - nowSecondsSince1970, 0, longest));
}
