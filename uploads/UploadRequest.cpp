#include "UploadRequest.h"

#include <QUrl>

#include <algorithm>
#include <cctype>

namespace {

const QByteArray hidden = "***";

} // namespace

void UploadRequest::addQuery(const QByteArray &name, const QByteArray &value, bool secret)
{
    m_query.append({name, value, secret});
}

void UploadRequest::addHeader(const QByteArray &name, const QByteArray &prefix, const QByteArray &value, bool secret)
{
    m_headers.append({name, value, secret, prefix});
}

void UploadRequest::addLine(const QByteArray &prefix, const QByteArray &value, const QByteArray &suffix, bool secret)
{
    m_lines.append({{}, value, secret, prefix, suffix});
}

QByteArray UploadRequest::urlWith(bool secretsHidden) const
{
    QByteArray url = m_endpoint;
    char separator = url.contains('?') ? '&' : '?';
    for (const Field &field : m_query) {
        url += separator + field.name + '='
               + (field.secret && secretsHidden ? hidden : QUrl::toPercentEncoding(QString::fromUtf8(field.value)));
        separator = '&';
    }
    return url;
}

QList<QByteArray> UploadRequest::headers() const
{
    QList<QByteArray> lines;
    for (const Field &field : m_headers)
        lines.append(field.name + ": " + field.prefix + field.value);
    return lines;
}

QList<QByteArray> UploadRequest::lines() const
{
    QList<QByteArray> lines;
    for (const Field &field : m_lines)
        lines.append(field.prefix + field.value + field.suffix);
    return lines;
}

QString UploadRequest::shown() const
{
    if (!m_lines.isEmpty()) {
        QString text = QStringLiteral("TCP ") + QString::fromUtf8(m_endpoint);
        for (const Field &field : m_lines)
            text += QStringLiteral("\n") + QString::fromUtf8(field.prefix + (field.secret ? hidden : field.value) + field.suffix);
        return text;
    }
    QString text = QString::fromLatin1(m_body.isEmpty() ? "GET " : "POST ") + QString::fromUtf8(urlWith(true));
    for (const Field &field : m_headers) {
        text += QStringLiteral("\n") + QString::fromUtf8(field.name + ": " + field.prefix + (field.secret ? hidden : field.value));
    }
    return text;
}

namespace {

// The forms a secret may come back in.
QList<QByteArray> formsOf(const QByteArray &secret)
{
    const QByteArray upper = QUrl::toPercentEncoding(QString::fromUtf8(secret));
    QByteArray lower = upper;
    for (qsizetype i = 0; i + 2 < lower.size(); ++i) {
        if (lower[i] == '%') {
            lower[i + 1] = char(std::tolower(static_cast<unsigned char>(lower[i + 1])));
            lower[i + 2] = char(std::tolower(static_cast<unsigned char>(lower[i + 2])));
        }
    }
    QByteArray form = upper;
    form.replace("%20", "+");
    QList<QByteArray> forms{secret, upper, lower, form};
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

// Every run of `text` that begins as one of the forms does, for 4
// characters or more (all of a shorter form), as ***: the longest of them
// at each place, so that one form's start doesn't cut another's short.
QByteArray withoutForms(const QByteArray &text, const QList<QByteArray> &forms, const QByteArray &hidden)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype longest = 0;
        for (const QByteArray &form : forms) {
            qsizetype common = 0;
            while (common < form.size() && i + common < text.size() && text[i + common] == form[common])
                ++common;
            if (common >= std::min<qsizetype>(4, form.size()))
                longest = std::max(longest, common);
        }
        if (longest > 0) {
            out += hidden;
            i += longest;
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace

QByteArray UploadRequest::redacted(QByteArray text) const
{
    for (const QList<Field> *fields : {&m_query, &m_headers, &m_lines, &m_hidden}) {
        for (const Field &field : *fields) {
            if (!field.secret || field.value.isEmpty())
                continue;
            text = withoutForms(text, formsOf(field.value), hidden);
        }
    }
    return text;
}

QString UploadRequest::redacted(const QString &text) const
{
    return QString::fromUtf8(redacted(text.toUtf8()));
}
