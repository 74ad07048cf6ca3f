#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where a secret (a password, a key) may come from, in the order looked at:
// the first line of a file named on the command line, an environment
// variable, then a credential that systemd hands to the service alone
// ($CREDENTIALS_DIRECTORY/NAME, from LoadCredential=). Never the command line.
struct SecretSource
{
    QString file; // empty: none given
    QString fileDescription = QStringLiteral("the file"); // for the error when it can't be read
    const char *environmentVariable = nullptr;
    QString credential;
};

// The secret, or none when no source gives one (an empty credential is none:
// the unit's default). An error text when a file can't be read. Once a
// secret is read, the process dumps no core (see keepOutOfCoreDumps).
QString ReadSecret(const SecretSource &source, std::optional<QByteArray> &secret);

// A URL as a message may quote it: whatever stands before an @ of its host
// part (a user, a password put there by mistake) as ***.
// "mqtt://station:pw@broker:port" -> "mqtt://***@broker:port".
QString WithoutUserInfo(const QString &url);
