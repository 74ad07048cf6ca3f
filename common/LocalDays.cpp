#include "LocalDays.h"

#include <QDateTime>
#include <QTime>

QDate LocalDays::dayOf(int64_t secondsSince1970)
{
    if (m_day.isValid() && secondsSince1970 >= m_start && secondsSince1970 < m_end)
        return m_day;
    m_day = QDateTime::fromSecsSinceEpoch(secondsSince1970).date();
    m_start = start(m_day);
    m_end = start(m_day.addDays(1));
    return m_day;
}

int64_t LocalDays::start(QDate day)
{
    // Where midnight doesn't exist (a clock change at midnight), Qt takes
    // the first moment after the gap.
    return QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
}
