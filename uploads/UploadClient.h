#pragma once

#include "UploadNetwork.h"

#include <atomic>
#include <memory>

// What carries a network's requests, one at a time, on the uploader's own
// thread: HTTPS for most, a TCP connection to an APRS-IS server.
class UploadClient
{
public:
    virtual ~UploadClient() = default;
    // Sends the request and waits for the answer, at most the client's
    // time-out, and gives up soon after `abandon` turns true.
    virtual UploadAnswer send(const UploadRequest &request, const std::atomic<bool> &abandon) = 0;
};

// The client for a network's transport. caFile: the CAs that an HTTPS
// server's certificate is checked against, empty for the system's.
std::unique_ptr<UploadClient> MakeUploadClient(UploadNetwork::Transport transport, const QString &caFile,
                                               std::chrono::seconds timeout);
