#pragma once

#include "UploadNetwork.h"

#include <chrono>
#include <optional>

// What a database's answer to a batch means, as InfluxDB and VictoriaMetrics
// mean it.
struct DatabaseVerdict
{
    enum class Kind {
        Taken, // 2xx: the batch is in
        BadLines, // 400, 422: the lines themselves are refused; the batch is skipped, never sent again
        TooLarge, // 413: sent again in smaller batches
        Refused, // 401, 403: the credential; told once, tried again slowly
        NotThere, // another 4xx (a database that doesn't exist): told once, tried again slowly
        RetryLater, // 429, 5xx, no answer: tried again after a wait
    };
    Kind kind = Kind::Taken;
    QString reason; // in the user's terms, when it isn't Taken
    std::optional<std::chrono::milliseconds> wait; // as the server asks (Retry-After)
};

DatabaseVerdict JudgeDatabaseAnswer(const UploadAnswer &answer);
