#pragma once

#include <QString>
#include <QTemporaryDir>

// A CA (ca.pem), another CA (other-ca.pem), and a server certificate for
// localhost, 127.0.0.1 and ::1 signed by the first (server.pem, server.key),
// made by openssl for a test, in a folder of their own.
class TestCertificates
{
public:
    TestCertificates();
    bool made() const { return m_made; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_made = false;
};
