#pragma once

#include "HttpSettings.h"
#include "WorkerThread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <map>
#include <set>
#include <vector>

class LiveWind;
class WebSite;
struct MHD_Connection;
struct MHD_Daemon;

// The web site served over HTTP by GNU libmicrohttpd, on a thread of the
// server's own that owns the daemon from start() to finish(): every request,
// every page's live stream and every callback of the library run there. The
// recorder's side only calls newsArrived(), which wakes that thread to push
// the latest window to the open pages.
//
// Read-only and bounded: GET and HEAD alone, fixed routes, 16 kB for a
// request's head and no body, an answer that grows with its span sent in
// pieces as the client reads, at most 1000 connections (near that, the
// oldest idle one of the address that holds the most goes first), at most
// 384 live streams (128 from one address: the oldest ends first), an idle
// connection closed after 10 s, and a client that hasn't sent a whole
// request head 10 s after it could start closed as well, however slowly it
// trickles.
class HttpServer
{
public:
    HttpServer(HttpSettings settings, LiveWind &live, WebSite &site);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Listens; false, with the reason, when it can't.
    bool start(QString &error);
    // Serves, on the server's own thread.
    void begin();
    uint16_t port() const { return m_port; }
    // From any thread: a new window is in the live wind.
    void newsArrived();
    // Ends every live stream and the daemon, and the thread with them;
    // finish() waits until the deadline. False when the thread is held up (a
    // request that reads a slow file): see WorkerThread.
    void stop();
    bool finish(WorkerThread::Clock::time_point deadline);

    // libmicrohttpd's callbacks, on the server's thread.
    struct Watch;
    struct Stream;
    int answer(MHD_Connection *connection, const char *url, const char *method, const char *version,
               void **requestState);
    void connectionStarted(MHD_Connection *connection, void **socketState);
    void connectionClosed(void **socketState);
    void requestCompleted(MHD_Connection *connection);
    long readStream(Stream &stream, char *buffer, std::size_t size);
    void streamClosed(Stream *stream);
    void log(const QString &message);

private:
    bool startDaemon(unsigned flags);
    void run();
    void resumeStreams();
    void closeSlowClients();
    void closeOldestIdle();
    void makeRoomForStream(const QByteArray &address);

    const HttpSettings m_settings;
    LiveWind &m_live;
    WebSite &m_site;
    MHD_Daemon *m_daemon = nullptr;
    uint16_t m_port = 0;
    WorkerThread m_thread;
    QString m_startErrors; // what the library said while starting
    bool m_listening = false; // from then on, what a client does wrong is no news

    // The server's thread alone.
    std::set<Watch *> m_watches;
    std::vector<Stream *> m_parked; // streams waiting for the next window
    std::vector<Stream *> m_streams; // every open stream, the oldest first
};
