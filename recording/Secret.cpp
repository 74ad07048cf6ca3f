#include "Secret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The first line of a file, without its line end.
QString readFirstLine(const QString &path, const QString &what, std::optional<QByteArray> &line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("can't read %1 %2: %3").arg(what, path, file.errorString());
    QByteArray first = file.readLine();
    while (first.endsWith('\n') || first.endsWith('\r'))
        first.chop(1);
    line = first;
    return {};
}

} // namespace

QString ReadSecret(const SecretSource &source, std::optional<QByteArray> &secret)
{
    secret.reset();
    if (!source.file.isEmpty())
        return readFirstLine(source.file, source.fileDescription, secret);
    if (source.environmentVariable && qEnvironmentVariableIsSet(source.environmentVariable)) {
        secret = qgetenv(source.environmentVariable);
        return {};
    }
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    const QString credential = QDir(credentials).filePath(source.credential);
    if (credentials.isEmpty() || source.credential.isEmpty() || !QFileInfo::exists(credential))
        return {};
    const QString error = readFirstLine(credential, QStringLiteral("the credential"), secret);
    if (secret && secret->isEmpty())
        secret.reset();
    return error;
}
