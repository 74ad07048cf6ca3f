#pragma once

#include "AlarmChange.h"
#include "WindSink.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct MeasuredWindow;
struct WindRecord;

// A sample of a metric of an output's own, beside those that every output
// has: written under its family on the page's /metrics.
struct OutputMetric
{
    QByteArray family; // "windlog_upload_ok_total"
    QByteArray type; // "counter" or "gauge"
    QByteArray help;
    QByteArray labels; // "network=\"NAME\""; empty: none
    double value = 0;
};

// How an output fares, for the page, its metrics and the service's status:
// asked for on the recorder's thread, answered from what the output's own
// thread keeps under its lock.
struct OutputHealth
{
    QByteArray kind; // "record-file", "mqtt", "upload", ...
    QByteArray name; // the metrics' label: the network's, or the kind again
    bool ok = true; // connected, or sending
    QString reason; // why not
    int64_t waiting = 0; // what waits to go out
    int64_t done = 0; // what went out
    int64_t failed = 0; // tries that failed
    int64_t lost = 0; // what can never go out
    QString title; // the name that people know it by; empty: the name
    std::vector<OutputMetric> metrics; // its own
    // Its own entry in /api/now, a JSON object, and the list there that it
    // goes in ("uploads"); empty: none.
    QByteArray listName, listEntry;
};

// One of windlog's outputs. The recorder's thread hands it, through the list,
// each window, each record and each change of an alarm, in the order they come (each takes the
// ones it wants), asks for its health, and finally has it finish. An output
// never holds that thread up for the network or a slow reader: what it can't
// do at once goes to a thread of its own (WorkerThread).
class Output : public WindSink
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Output() = default;

    // Every output is built: what starts on its own starts, and what is to
    // be told at the start is told.
    virtual void begin() {}
    virtual void alarmChanged(const AlarmChange &) {}
    // For an output that makes alarm changes (the alarms): those of the
    // start, and those a window made, which the list hands to every output
    // before the window itself.
    virtual std::vector<AlarmChange> changesAtStart() { return {}; }
    virtual std::vector<AlarmChange> changesOf(const MeasuredWindow &) { return {}; }
    // The operator asked for files to be opened again (after log rotation).
    virtual void reopen() {}
    // None for an output that has nothing to report.
    virtual std::optional<OutputHealth> health() const { return std::nullopt; }

    // The end, in two steps so that every output's thread winds down at
    // once: stop() asks, without waiting; finish() waits until the deadline.
    // False when a thread of its own couldn't be waited for: the output must
    // then outlive the process (see WorkerThread).
    virtual void stop() {}
    virtual bool finish(Clock::time_point deadline) { return (void)deadline, true; }
};

// What a room's builder gives: its output, or the exit status and the reason
// told when the options ask for one that can't be made.
struct BuiltOutput
{
    std::unique_ptr<Output> output; // none when the options ask for none
    std::optional<int> exitStatus;

    static BuiltOutput failed(int status) { return {nullptr, status}; }
};
