#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace {

bool openssl(const QStringList &arguments, const QString &directory)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TestCertificates::TestCertificates()
{
    const QString d = m_dir.path();
    for (const QString &ca : {"ca", "other-ca"}) {
        if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=windlog test " + ca,
                      "-keyout", ca + ".key", "-out", ca + ".pem"},
                     d))
            return;
    }
    QFile extensions(m_dir.filePath("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return;
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n");
    extensions.close();
    m_made = openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "server.key", "-out",
                      "server.csr"},
                     d)
        && openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                    "2", "-extfile", "server.ext", "-out", "server.pem"},
                   d);
}
