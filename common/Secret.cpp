#include "Secret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/prctl.h>
#include <sys/resource.h>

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

// A process that holds a secret in its memory dumps no core: a core file,
// or systemd-coredump's journal of it, would hold the secret in the clear.
// Non-dumpable also keeps other processes of the same user from reading
// its memory through /proc or ptrace.
void keepOutOfCoreDumps()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

QString readSecret(const SecretSource &source, std::optional<QByteArray> &secret)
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

} // namespace

QString ReadSecret(const SecretSource &source, std::optional<QByteArray> &secret)
{
    const QString error = readSecret(source, secret);
    if (secret)
        keepOutOfCoreDumps();
    return error;
}

QString WithoutUserInfo(const QString &url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') && url[end] != QLatin1Char('#'))
        ++end;
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start || end == start)
        return url;
    return url.left(start) + QStringLiteral("***") + url.mid(at);
}
