#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// One request to a network: an HTTP GET (its URL's query and its headers),
// a POST of the same with a body, or lines of text to a TCP server (APRS-IS: "host:port" as the endpoint).
// Its secrets (a password, a key, a hash made with one) are marked as such,
// so that what is shown of the request, and what is shown of an answer that
// might echo it, has *** in their place.
class UploadRequest
{
public:
    explicit UploadRequest(QByteArray endpoint) : m_endpoint(std::move(endpoint)) {}

    void addQuery(const QByteArray &name, const QByteArray &value, bool secret = false);
    // A header "name: prefix value"; the value alone may be the secret
    // ("Authorization: Bearer ***").
    void addHeader(const QByteArray &name, const QByteArray &prefix, const QByteArray &value, bool secret = false);
    // A line "prefix value suffix" sent as it is, without its end; the value
    // alone may be the secret ("user CALL pass *** vers windlog").
    void addLine(const QByteArray &prefix, const QByteArray &value = {}, const QByteArray &suffix = {},
                 bool secret = false);

    // The body of a POST; a request without one is a GET.
    void setBody(QByteArray body, QByteArray contentType)
    {
        m_body = std::move(body);
        m_contentType = std::move(contentType);
    }
    const QByteArray &body() const { return m_body; }
    const QByteArray &contentType() const { return m_contentType; }

    // A secret that the request doesn't carry (it is signed with it), kept
    // out of what is shown all the same.
    void hide(const QByteArray &value) { m_hidden.append({{}, value, true}); }

    const QByteArray &endpoint() const { return m_endpoint; }
    QByteArray url() const { return urlWith(false); }
    QList<QByteArray> headers() const; // "Name: value"
    QList<QByteArray> lines() const;
    // The request as a user may see it: the method, the URL and the headers
    // (or the server and the lines), a line each, every secret as ***.
    QString shown() const;
    // A text with every secret of this request as ***: as it was sent, in
    // either case of percent-encoding, form-encoded, and any piece of one of
    // these from its start that is 4 characters or longer (a server that
    // echoes a secret cut short).
    QString redacted(const QString &text) const;
    QByteArray redacted(QByteArray text) const;

private:
    struct Field
    {
        QByteArray name, value;
        bool secret = false;
        QByteArray prefix, suffix;
    };
    QByteArray urlWith(bool secretsHidden) const;

    QByteArray m_endpoint;
    QList<Field> m_query;
    QList<Field> m_headers;
    QList<Field> m_lines;
    QList<Field> m_hidden;
    QByteArray m_body, m_contentType;
};
