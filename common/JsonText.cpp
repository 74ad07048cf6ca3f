#include "JsonText.h"

#include <QDateTime>

JsonObjectText JsonObjectText::extending(const QByteArray &object)
{
    JsonObjectText text;
    const QByteArray trimmed = object.trimmed();
    if (trimmed.size() > 2) // not "{}"
        text.m_text = trimmed.chopped(1); // without its closing brace
    return text;
}

void JsonObjectText::name(const char *name)
{
    m_text += m_text.isEmpty() ? "{\"" : ", \"";
    m_text += name;
    m_text += "\": ";
}

JsonObjectText &JsonObjectText::number(const char *name, int64_t value)
{
    this->name(name);
    m_text += QByteArray::number(qint64(value));
    return *this;
}

JsonObjectText &JsonObjectText::number(const char *name, const std::optional<double> &value, int decimals)
{
    this->name(name);
    m_text += value ? QByteArray::number(*value, 'f', decimals) : QByteArray("null");
    return *this;
}

JsonObjectText &JsonObjectText::boolean(const char *name, bool value)
{
    this->name(name);
    m_text += value ? "true" : "false";
    return *this;
}

JsonObjectText &JsonObjectText::text(const char *name, const std::optional<QByteArray> &value)
{
    this->name(name);
    m_text += value ? JsonStringText(*value) : QByteArray("null");
    return *this;
}

JsonObjectText &JsonObjectText::json(const char *name, const QByteArray &value)
{
    this->name(name);
    m_text += value;
    return *this;
}

QByteArray JsonArrayText(const std::vector<QByteArray> &items)
{
    QByteArray text = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? "," : "") + items[i];
    return text + ']';
}

QByteArray JsonStringText(const QByteArray &text)
{
    QByteArray quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            quoted += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            quoted += c;
    }
    return quoted + '"';
}

QByteArray UtcMillisecondsText(int64_t millisecondsSince1970)
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSince1970, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
}
