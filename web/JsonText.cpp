#include "JsonText.h"

void JsonObjectText::name(const char *name)
{
    m_text += m_text.isEmpty() ? "{\"" : ",\"";
    m_text += name;
    m_text += "\":";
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

JsonObjectText &JsonObjectText::text(const char *name, const std::optional<QByteArray> &value)
{
    this->name(name);
    if (!value) {
        m_text += "null";
        return *this;
    }
    m_text += '"';
    for (const char c : *value) {
        if (c == '"' || c == '\\')
            m_text += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            m_text += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            m_text += c;
    }
    m_text += '"';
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
