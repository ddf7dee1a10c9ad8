#pragma once

#include "uJson.h"
#include "uMySqlClient.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

// One stored connection: what the list shows, the MySQL parameters with TLS and the SSH tunnel, and the
// unused FTP block.
class TConnectionInfoItem
{
  public:
    TConnectionInfoItem() = default;
    virtual ~TConnectionInfoItem() = default;

    TJsonValue ToJSONValue() const;
    // Assigns the fields named by the members of AJSONObj; throws when the picture does not decode.
    void FromJSON(const TJsonValue &AJSONObj);

    const QString &ConnectionName() const { return FConnectionName; }
    void SetConnectionName(const QString &AValue) { FConnectionName = AValue; }
    const QString &ConnectionDescription() const { return FConnectionDescription; }
    void SetConnectionDescription(const QString &AValue) { FConnectionDescription = AValue; }
    // The picture belongs to the profile; others copy pixels in and out of it.
    QImage &Image() { return FImage; }
    const QImage &Image() const { return FImage; }
    const QString &SQL_HostName() const { return FSQL_HostName; }
    void SetSQL_HostName(const QString &AValue) { FSQL_HostName = AValue; }
    const QString &SQL_Port() const { return FSQL_Port; }
    void SetSQL_Port(const QString &AValue) { FSQL_Port = AValue; }
    const QString &SQL_Login() const { return FSQL_Login; }
    void SetSQL_Login(const QString &AValue) { FSQL_Login = AValue; }
    const QString &SQL_Passw() const { return FSQL_Passw; }
    void SetSQL_Passw(const QString &AValue) { FSQL_Passw = AValue; }
    const QString &SQL_DBName() const { return FSQL_DBName; }
    void SetSQL_DBName(const QString &AValue) { FSQL_DBName = AValue; }
    const QString &FTP_HostName() const { return FFTP_HostName; }
    void SetFTP_HostName(const QString &AValue) { FFTP_HostName = AValue; }
    const QString &FTP_Port() const { return FFTP_Port; }
    void SetFTP_Port(const QString &AValue) { FFTP_Port = AValue; }
    const QString &FTP_Login() const { return FFTP_Login; }
    void SetFTP_Login(const QString &AValue) { FFTP_Login = AValue; }
    const QString &FTP_Passw() const { return FFTP_Passw; }
    void SetFTP_Passw(const QString &AValue) { FFTP_Passw = AValue; }
    const QString &FTP_DBName() const { return FFTP_DBName; }
    void SetFTP_DBName(const QString &AValue) { FFTP_DBName = AValue; }
    // How the connection uses TLS; a profile saved before there was a choice is Preferred.
    const TTlsOptions &SQL_Tls() const { return FSQL_Tls; }
    void SetSQL_Tls(const TTlsOptions &AValue) { FSQL_Tls = AValue; }
    // The password is kept in the desktop keyring (uPasswordStore), not in the profiles file: its
    // SQL_Passw stays empty, and connects read the keyring.
    bool SQL_PasswordInKeyring() const { return FSQL_PasswordInKeyring; }
    void SetSQL_PasswordInKeyring(bool AValue) { FSQL_PasswordInKeyring = AValue; }
    // The SSH tunnel to the database, none when its host is empty; the accept flags are never kept.
    const TSshTunnelOptions &SQL_Ssh() const { return FSQL_Ssh; }
    void SetSQL_Ssh(const TSshTunnelOptions &AValue);
    // The MySQL parameters and TLS as one value; the connect time-out is not part of a profile.
    TMySqlConnectOptions ConnectOptions() const;
    void SetConnectOptions(const TMySqlConnectOptions &AValue);
    bool FTP_PassiveMode() const { return FFTP_PassiveMode; }
    // Unique in this run of the program, also for a copy: tells a profile from a later one at the same address.
    quint64 Serial() const { return FSerial.Value; }
    void SetFTP_PassiveMode(bool AValue) { FFTP_PassiveMode = AValue; }

  private:
    struct TSerial
    {
        TSerial();
        TSerial(const TSerial &) : TSerial() {}
        // cppcheck-suppress operatorEqVarError ; an assigned profile keeps its own serial
        TSerial &operator=(const TSerial &) { return *this; }
        quint64 Value;
    };

    TSerial FSerial;
    QString FConnectionName;
    QString FConnectionDescription;
    QImage FImage;
    QString FSQL_HostName;
    QString FSQL_Port;
    QString FSQL_Login;
    QString FSQL_Passw;
    QString FSQL_DBName;
    QString FFTP_HostName;
    QString FFTP_Port;
    QString FFTP_Login;
    QString FFTP_Passw;
    QString FFTP_DBName;
    bool FFTP_PassiveMode = false;
    TTlsOptions FSQL_Tls;
    bool FSQL_PasswordInKeyring = false;
    TSshTunnelOptions FSQL_Ssh;
};

// Why a profile name is refused, by the one rule of the window's editor and vaultrix-cli.
enum class TProfileNameFault
{
    None,
    Blank,
    ControlCharacter,
    Taken
};

struct TProfileNameCheck
{
    TProfileNameFault Fault = TProfileNameFault::None;
    QString Message; // what is wrong and what to do; empty when nothing is
};

// Names that differ only in case or in spaces and control characters at either end are one name:
// vaultrix-cli finds a profile by its name.
bool SameProfileName(const QString &AName, const QString &AOther);

// The owning, ordered list of profiles; deleting one frees it.
class TConnectionInfoList
{
  public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TConnectionInfoItem *Items(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }
    TConnectionInfoItem *Add(std::unique_ptr<TConnectionInfoItem> AItem);
    void Delete(int AIndex);
    void Clear() { FItems.clear(); }
    int IndexOf(const TConnectionInfoItem *AItem) const;
    // No profile (null) for an index outside the list; the pages use -1 for a new profile.
    TConnectionInfoItem *GetItemByIndex(int AIndex) const;
    // Whether AName may be the name of AProfile (null for a new one). A profile never collides with
    // itself, and the name it has already is never refused: a file written before the rule may hold
    // two profiles of one name.
    TProfileNameCheck CheckName(const QString &AName, const TConnectionInfoItem *AProfile = nullptr) const;

    TJsonValue ToJSONObject() const;
    // Appends the profiles of AJSONObj; throws on a member that is not an object.
    void FromJSON(const TJsonValue &AJSONObj);

  private:
    std::vector<std::unique_ptr<TConnectionInfoItem>> FItems;
};

// The connections file text: one line, the root object, CR LF. Throws when a picture cannot be encoded.
QString ConnectionsToText(const TConnectionInfoList &AList);
// Appends the profiles of a file's bytes; reading stops at damage, keeping what was complete. False,
// with what was wrong in AProblem, when the bytes did not read cleanly.
bool ConnectionsFromBytes(TConnectionInfoList &AList, const QByteArray &ABytes, QString *AProblem = nullptr);

QString BitmapToHexString(const QImage &AImage);
// Decodes hex PNG (or any readable image) text into AImage; throws when the bytes are no image.
void HexStringToBitmap(QImage &AImage, const QString &AText);
// Loads a picture from the program's raw-data resources; names are matched without regard to case.
void LoadBitmapFromResource(QImage &AImage, const QString &AResourceName);
