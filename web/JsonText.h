#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// A JSON object written straight into bytes: the history's answers are
// hundreds of objects, which QJsonObject builds several times slower. Names
// are the program's own; texts are escaped.
class JsonObjectText
{
public:
    JsonObjectText &number(const char *name, int64_t value);
    // Fixed decimals; null when there is no value.
    JsonObjectText &number(const char *name, const std::optional<double> &value, int decimals);
    JsonObjectText &text(const char *name, const std::optional<QByteArray> &value);
    // A value that is JSON already (an object, an array, null).
    JsonObjectText &json(const char *name, const QByteArray &value);
    QByteArray done() const { return m_text.isEmpty() ? QByteArray("{}") : m_text + '}'; }

private:
    void name(const char *name);
    QByteArray m_text;
};

QByteArray JsonArrayText(const std::vector<QByteArray> &items);
