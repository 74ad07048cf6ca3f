#pragma once

#include "UploadClient.h"

#include <chrono>

// A station's short visit to an APRS-IS server, as a weather network on APRS-IS asks of it: connect,
// read the server's greeting, log in, read its answer to the login, send the
// lines that follow, and disconnect. The answer is the login's ("# logresp
// CALL verified, server NAME") with status 200, or none with the reason: a
// server that never greets, never answers or never reads is left after the
// time-out, the whole visit included.
class AprsIsClient final : public UploadClient
{
public:
    explicit AprsIsClient(std::chrono::seconds timeout) : m_timeout(timeout) {}

    // The request's endpoint is "host:port" ("[::1]:14580" for IPv6), its
    // first line the login.
    UploadAnswer send(const UploadRequest &request, const std::atomic<bool> &abandon) override;

private:
    const std::chrono::seconds m_timeout;
};

// "host:port" split; false when it is neither.
bool SplitHostPort(const QByteArray &endpoint, QByteArray &host, int &port);
