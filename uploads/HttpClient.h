#pragma once

#include "UploadClient.h"

#include <QString>

#include <atomic>
#include <chrono>

typedef void CURL;

// HTTP(S) GETs and POSTs through libcurl, one at a time, on the thread that owns it;
// the connection is kept between requests. The peer's certificate is checked
// against the system's CAs, or a CA file's; redirects aren't followed (a
// request may carry a key in its URL); a proxy comes from the environment
// (https_proxy), as libcurl takes it.
class HttpClient final : public UploadClient
{
public:
    // caFile: empty for the system's CAs.
    HttpClient(QString caFile, std::chrono::seconds timeout);
    ~HttpClient() override;
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Sets libcurl up for the process: once, on the main thread, before any
    // client's thread starts.
    static void setUpLibrary();

    UploadAnswer send(const UploadRequest &request, const std::atomic<bool> &abandon) override;
    // For the requests from now on.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    CURL *m_curl = nullptr;
    const QByteArray m_caFile;
    std::chrono::milliseconds m_timeout;
};

// The delay that a Retry-After header asks for, in seconds: a number, or an
// HTTP date; none when it is neither.
std::optional<int> RetryAfterSeconds(const QByteArray &value, int64_t nowSecondsSince1970);
