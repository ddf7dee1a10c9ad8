#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct st_mysql;
struct TMySqlConnectOptions;

// How a connection uses TLS, in the terms of the stock client: Preferred encrypts when the server
// offers it, Required refuses a server that does not, VerifyCa also checks the server's certificate
// against a CA file, VerifyIdentity checks the name in it too.
enum class TTlsMode
{
    Preferred,
    Required,
    VerifyCa,
    VerifyIdentity,
    Off
};

struct TTlsOptions
{
    TTlsMode Mode = TTlsMode::Preferred;
    // PEM files; the CA is used only by the verifying modes, the client certificate and key by all but Off.
    QString CaFile;
    QString CertFile;
    QString KeyFile;

    bool operator==(const TTlsOptions &) const = default;
};

// "preferred", "required", "verify-ca", "verify-identity", "off": the names in settings.cnf and on
// the command line, in that order.
QString TlsModeName(TTlsMode AMode);
const QStringList &TlsModeNames();
// The mode of a name, ignoring case and taking "_" for "-"; none for anything else.
std::optional<TTlsMode> TlsModeFromName(const QString &AName);
bool TlsVerifiesCertificate(TTlsMode AMode);

// What is wrong with the options as given, before any file is read (a CA missing for verify-ca, a
// certificate without its key); empty when nothing is. Said in words for the editor and vaultrix-cli.
QString TlsOptionsFault(const TTlsOptions &AOptions);

// "TLS 1.3, TLS_AES_256_GCM_SHA384, certificate verified" for what the library reports (AVersion
// "TLSv1.3"), or "none: ..." with why when ACipher is empty.
QString DescribeEncryption(const QString &AVersion, const QString &ACipher, TTlsMode AMode);

// The database layer's own part, for uMySqlClient.cpp and uConnectFailure.cpp.
// Hands the options to the library before it connects; throws when a file cannot be read.
void ApplyTlsOptions(st_mysql *AHandle, const TTlsOptions &AOptions);
// After a connect: how the connection is secured, in the words of DescribeEncryption; AEncrypted
// tells whether it is.
QString ReadEncryption(st_mysql *AHandle, TTlsMode AMode, bool &AEncrypted);
// The connect failure's "what happened, what to change" for the library's TLS errors
// (CR_SSL_CONNECTION_ERROR), from its text.
QString DescribeTlsFailure(const TMySqlConnectOptions &AOptions, const QString &AClientText);
// The library's words for a server that offers no TLS where the profile demands it.
extern const QString TlsNotOfferedText;
