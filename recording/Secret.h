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
// the unit's default). An error text when a file can't be read.
QString ReadSecret(const SecretSource &source, std::optional<QByteArray> &secret);
