/*
 * Turns a profile's TLS settings into options for the MySQL/MariaDB client library before a
 * connect, and afterwards describes in words how the connection is secured or why its TLS setup
 * failed. TlsModeNames lists the names in the enum's order, so a mode and its name convert both
 * ways by position. TlsOptionsFault checks the options without touching any file. ApplyTlsOptions
 * then hands them to the handle and throws when a file cannot be read. ReadEncryption and
 * DescribeTlsFailure interpret the outcome of the connect.
 */
#include "uMySqlTls.h"

#include "uMySqlClient.h"

#include <QFile>

#include <mysql.h>

// Holds the words "does not support", which is what the first check in DescribeTlsFailure looks
// for.
const QString TlsNotOfferedText = QStringLiteral("TLS/SSL error: SSL is required, but the server does not support it");

namespace {
QString Quoted(const QString &AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

// The library reads the flag through a pointer as its own my_bool, so the bool is first copied
// into one rather than passing its address.
void SetFlag(MYSQL *AHandle, mysql_option AOption, bool AValue)
{
    const my_bool value = AValue ? 1 : 0;
    mysql_optionsv(AHandle, AOption, &value);
}

// An empty name sets nothing, so the library keeps its own default. Opening the file first turns
// an unreadable path into an error that names the file and the system's reason; the library itself
// is then given the path in the file system's encoding.
void SetFile(MYSQL *AHandle, mysql_option AOption, const QString &AFile, const QString &AWhat)
{
    if (AFile.isEmpty())
        return;
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("The %1 [%2] cannot be read: %3. Check the TLS files of the profile.")
                                 .arg(AWhat, AFile, file.errorString()));
    mysql_optionsv(AHandle, AOption, QFile::encodeName(AFile).constData());
}
} // namespace

QString TlsModeName(TTlsMode AMode)
{
    // The enum's value is the index into TlsModeNames, so both must keep the same order; for
    // example VerifyCa (2) gives "verify-ca".
    return TlsModeNames().at(static_cast<int>(AMode));
}

const QStringList &TlsModeNames()
{
    static const QStringList names{QStringLiteral("preferred"), QStringLiteral("required"), QStringLiteral("verify-ca"),
                                   QStringLiteral("verify-identity"), QStringLiteral("off")};
    return names;
}

std::optional<TTlsMode> TlsModeFromName(const QString &AName)
{
    // For example "Verify_CA" lowers to "verify_ca", becomes "verify-ca" and finds index 2,
    // VerifyCa; a name not in the list gives -1 and so no mode.
    const qsizetype index = TlsModeNames().indexOf(AName.toLower().replace(QLatin1Char('_'), QLatin1Char('-')));
    if (index < 0)
        return std::nullopt;
    return static_cast<TTlsMode>(index);
}

bool TlsVerifiesCertificate(TTlsMode AMode)
{
    return AMode == TTlsMode::VerifyCa || AMode == TTlsMode::VerifyIdentity;
}

QString TlsOptionsFault(const TTlsOptions &AOptions)
{
    // Only verify-ca requires a CA file; verify-identity may go without one and then relies on the
    // system's trusted CAs.
    if (AOptions.Mode == TTlsMode::VerifyCa && AOptions.CaFile.isEmpty())
        return QStringLiteral("TLS mode verify-ca checks the server's certificate against a CA file: give the CA "
                              "file, or choose verify-identity to check it against the system's trusted CAs.");
    // The certificate and the key must both be given or both be empty; a fault is reported only
    // when exactly one of them is set.
    if (AOptions.CertFile.isEmpty() != AOptions.KeyFile.isEmpty())
        return QStringLiteral("A client certificate goes with its key: give both files, or neither.");
    return QString();
}

void ApplyTlsOptions(MYSQL *AHandle, const TTlsOptions &AOptions)
{
    // Every flag is set either way: a later library may encrypt and verify by default.
    const bool tls = AOptions.Mode != TTlsMode::Off;
    // Despite its name the library takes this as "prefer": it falls back to plain text when the
    // server offers no TLS, unless it also checks the server's name. Open refuses that fallback
    // for Required and VerifyCa.
    SetFlag(AHandle, MYSQL_OPT_SSL_ENFORCE, tls);
    // Only VerifyIdentity asks the library to check the server's certificate and its name.
    SetFlag(AHandle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, AOptions.Mode == TTlsMode::VerifyIdentity);
    // With TLS off, no file is handed over, even when the profile names some.
    if (!tls)
        return;
    // With a CA file the library checks the certificate's chain, whatever the mode says.
    if (TlsVerifiesCertificate(AOptions.Mode))
        SetFile(AHandle, MYSQL_OPT_SSL_CA, AOptions.CaFile, QStringLiteral("CA file"));
    // The client certificate and key are passed in every mode that uses TLS, each only when its
    // name is not empty.
    SetFile(AHandle, MYSQL_OPT_SSL_CERT, AOptions.CertFile, QStringLiteral("client certificate"));
    SetFile(AHandle, MYSQL_OPT_SSL_KEY, AOptions.KeyFile, QStringLiteral("client key"));
}

QString DescribeEncryption(const QString &AVersion, const QString &ACipher, TTlsMode AMode)
{
    // An empty cipher means a plain connection; the mode tells whether the profile chose that or
    // the server offered no TLS.
    if (ACipher.isEmpty())
        return AMode == TTlsMode::Off ? QStringLiteral("none: TLS is off in the profile")
                                      : QStringLiteral("none: the server offers no TLS");
    QString version = AVersion;
    // An empty version falls back to plain "TLS". The default branch covers Preferred and
    // Required, whose certificate the library did not check.
    version.replace(QLatin1String("TLSv"), QLatin1String("TLS "));
    QString text = (version.isEmpty() ? QStringLiteral("TLS") : version) + QStringLiteral(", ") + ACipher;
    switch (AMode) {
    case TTlsMode::VerifyIdentity: return text + QStringLiteral(", certificate and server name verified");
    case TTlsMode::VerifyCa: return text + QStringLiteral(", certificate verified (server name not checked)");
    default: return text + QStringLiteral(", certificate not verified");
    }
}

QString ReadEncryption(MYSQL *AHandle, TTlsMode AMode, bool &AEncrypted)
{
    // On a plain connection the cipher is null and the version is never asked for. Both stay null,
    // and QString::fromUtf8 turns each into an empty string.
    const char *cipher = mysql_get_ssl_cipher(AHandle);
    const char *version = nullptr;
    if (cipher)
        mariadb_get_infov(AHandle, MARIADB_CONNECTION_TLS_VERSION, &version);
    AEncrypted = cipher != nullptr;
    return DescribeEncryption(QString::fromUtf8(version), QString::fromUtf8(cipher), AMode);
}

QString DescribeTlsFailure(const TMySqlConnectOptions &AOptions, const QString &AClientText)
{
    const TTlsOptions &tls = AOptions.Tls;
    const QString mode = Quoted(TlsModeName(tls.Mode));
    // The texts are tested in order: the server offers no TLS, then the name check failed, then
    // the certificate failed, and anything else gets the general advice at the end.
    if (AClientText.contains(QLatin1String("does not support")))
        return QStringLiteral("the server offers no encrypted connection (TLS), and the profile's TLS mode %1 "
                              "requires one. Have TLS turned on at the server, or set the TLS mode to "
                              "\"preferred\" to connect without it.")
            .arg(mode);
    // The library's word for a name check that failed; a chain that does not verify has OpenSSL's words.
    if (tls.Mode == TTlsMode::VerifyIdentity && AClientText.contains(QLatin1String("Validation of SSL server")))
        return QStringLiteral("the server's certificate does not hold the name %1. Give as server address a name "
                              "the certificate holds, or set the TLS mode to \"verify-ca\" to check the "
                              "certificate without its name.")
            .arg(Quoted(AOptions.HostName.isEmpty() ? QStringLiteral("localhost") : AOptions.HostName));
    // In a verifying mode, any other text that mentions "certificate" is taken as a chain that did
    // not verify, since a failed name check was caught above.
    if (TlsVerifiesCertificate(tls.Mode) && AClientText.contains(QLatin1String("certificate"))) {
        const QString against = tls.CaFile.isEmpty()
                                    ? QStringLiteral("by the system's trusted CAs")
                                    : QStringLiteral("with the CA file [") + tls.CaFile + QLatin1Char(']');
        return QStringLiteral("the server's certificate could not be verified %1. Give the CA file that signed "
                              "the server's certificate (its administrator has it), or set the TLS mode to "
                              "\"required\" to encrypt without checking the certificate.")
            .arg(against);
    }
    // This catch-all names the mode in quotes, for example "required", so the user knows which
    // setting to check.
    return QStringLiteral("the encrypted connection (TLS) could not be set up. Check the profile's TLS mode (%1) "
                          "and its files, or ask the server's administrator which TLS settings it takes.")
        .arg(mode);
}
