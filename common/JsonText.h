#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// The one way windlog writes JSON: straight into bytes, since the history's
// answers are hundreds of objects, which QJsonObject builds several times
// slower. Objects are written as the records' JSON Lines are ("name": value,
// a space after each colon and comma); names are the program's own; texts
// are escaped.
class JsonObjectText
{
public:
    JsonObjectText() = default;
    // Goes on with an object written already (a record's JSON line): its
    // keys first, then the ones added.
    static JsonObjectText extending(const QByteArray &object);

    JsonObjectText &number(const char *name, int64_t value);
    // Fixed decimals; null when there is no value.
    JsonObjectText &number(const char *name, const std::optional<double> &value, int decimals);
    JsonObjectText &boolean(const char *name, bool value);
    JsonObjectText &text(const char *name, const std::optional<QByteArray> &value);
    // A value that is JSON already (an object, an array, null).
    JsonObjectText &json(const char *name, const QByteArray &value);
    QByteArray done() const { return m_text.isEmpty() ? QByteArray("{}") : m_text + '}'; }

private:
    void name(const char *name);
    QByteArray m_text;
};

// Items that are JSON already, as an array.
QByteArray JsonArrayText(const std::vector<QByteArray> &items);
// A text as a JSON string: quoted, and escaped.
QByteArray JsonStringText(const QByteArray &text);
// A moment (milliseconds since 1970) as JSON's times are written: UTC, to
// the millisecond, "2026-12-14T01:00:00.000Z".
QByteArray UtcMillisecondsText(int64_t millisecondsSince1970);
