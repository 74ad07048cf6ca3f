#pragma once

#include <QDate>

#include <cstdint>

// The station's local days, in the machine's time zone: a day of 23 or 25
// hours at a clock change is still one day.
class LocalDays
{
public:
    // The local day in which a moment (seconds since 1970) falls. Moments
    // come mostly in order, so the day last found is tried first.
    QDate dayOf(int64_t secondsSince1970);

    // The moment a local day begins, and the moment it ends (the next one's
    // start): a span of days is [start(first), end(last)).
    static int64_t start(QDate day);
    static int64_t end(QDate day) { return start(day.addDays(1)); }
    // The day a record belongs to: the one of its period's last second, so
    // that a record that ends at midnight belongs to the day before.
    QDate dayOfRecord(int64_t recordTime) { return dayOf(recordTime - 1); }

private:
    QDate m_day;
    int64_t m_start = 0, m_end = 0;
};
