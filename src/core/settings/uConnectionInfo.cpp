/*
 * Turns connection profiles into a JSON tree and back, and reads a whole profiles file into a
 * list. Each TConnectionInfoItem writes its non-empty fields under fixed member names and reads
 * them back by the same names. TConnectionInfoList owns the items through unique_ptr and nests
 * them under one list member. ConnectionsFromBytes decodes the file and brings every line break to
 * CR LF before parsing. It fills the list as far as it can and reports only the first problem it
 * met. Pictures travel as PNG bytes in upper-case hex.
 */
#include "uConnectionInfo.h"

#include "uTextFile.h"
#include "uUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {
// These strings are the member names in the file; FromJSON matches them with an exact,
// case-sensitive comparison, so changing one makes existing files lose that field.
const QString KeyConnectionName = QStringLiteral("Connection Name");
const QString KeyConnectionDescription = QStringLiteral("Connection Description");
const QString KeyImagePath = QStringLiteral("Image Path");
const QString KeySQLHostName = QStringLiteral("SQL Host Name");
const QString KeySQLPort = QStringLiteral("SQL Port");
const QString KeySQLLogin = QStringLiteral("SQL Login");
const QString KeySQLPassw = QStringLiteral("SQL Passw");
const QString KeySQLDBName = QStringLiteral("SQL DB Name");
const QString KeyFTPHostName = QStringLiteral("FTP Host Name");
const QString KeyFTPPort = QStringLiteral("FTP Port");
const QString KeyFTPLogin = QStringLiteral("FTP Login");
const QString KeyFTPPassw = QStringLiteral("FTP Passw");
const QString KeyFTPDBName = QStringLiteral("FTP DB Name");
const QString KeyFTPPassiveMode = QStringLiteral("FTP Passive Mode");
// After the keys above: older files lack them, older programs skip them.
const QString KeySQLTlsMode = QStringLiteral("SQL TLS Mode");
const QString KeySQLTlsCA = QStringLiteral("SQL TLS CA");
const QString KeySQLTlsCert = QStringLiteral("SQL TLS Cert");
const QString KeySQLTlsKey = QStringLiteral("SQL TLS Key");
const QString KeySshHost = QStringLiteral("SSH Host");
const QString KeySshPort = QStringLiteral("SSH Port");
const QString KeySshUser = QStringLiteral("SSH User");
const QString KeySshKey = QStringLiteral("SSH Key");
// Last of all, and only when on: a file without it reads and writes back as it was.
const QString KeySQLPasswordInKeyring = QStringLiteral("SQL Password In Keyring");
// Every profile is written under this same member name, one member per profile, and
// TConnectionInfoList::FromJSON reads each member of that name in order.
const QString KeyItem = QStringLiteral("Connection Info Item");
const QString KeyList = QStringLiteral("Connection Info List");

// An empty value leaves the member out, and FromJSON then keeps the field as it was, so an empty
// field and a missing one read back alike.
void AddUnlessEmpty(TJsonValue &AObject, const QString &AName, const QString &AValue)
{
    if (!AValue.isEmpty())
        AObject.Add(AName, TJsonValue::String(AValue));
}

// Value 0 to 15 of a hex digit of either case, so 'c' and 'C' both give 12; -1 for anything else,
// which makes HexStringToBitmap stop.
int HexNibble(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A line break or a tab in a name makes rows of its own in a listing; line and paragraph
// separators break a line as a line feed does.
bool HasControlCharacter(const QString &AText)
{
    // Other_Control is the Unicode Cc category, which holds tab, CR, LF and the other C0 and C1
    // codes.
    return std::any_of(AText.begin(), AText.end(), [](QChar AChar) {
        const QChar::Category category = AChar.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line ||
               category == QChar::Separator_Paragraph;
    });
}

// Thrown for a list or item member that is not an object; ConnectionsFromBytes catches it and
// turns its text into the reported problem.
[[noreturn]] void ThrowInvalidType(const QString &AName)
{
    throw std::runtime_error(
        QStringLiteral("Invalid JSON: the value of \"%1\" is not an object.").arg(AName).toStdString());
}
} // namespace

// Each default construction takes the next value of one process-wide atomic counter starting at 1,
// so serials made on different threads never repeat.
TConnectionInfoItem::TSerial::TSerial()
{
    static std::atomic<quint64> next{1};
    Value = next++;
}

// Only the SQL side goes into the options; FTP fields, the picture and the keyring flag are not
// part of them.
TMySqlConnectOptions TConnectionInfoItem::ConnectOptions() const
{
    TMySqlConnectOptions options;
    options.HostName = FSQL_HostName;
    options.Port = FSQL_Port;
    options.Login = FSQL_Login;
    options.Password = FSQL_Passw;
    options.DBName = FSQL_DBName;
    options.Tls = FSQL_Tls;
    options.Ssh = FSQL_Ssh;
    return options;
}

void TConnectionInfoItem::SetConnectOptions(const TMySqlConnectOptions &AValue)
{
    FSQL_HostName = AValue.HostName;
    FSQL_Port = AValue.Port;
    FSQL_Login = AValue.Login;
    FSQL_Passw = AValue.Password;
    FSQL_DBName = AValue.DBName;
    FSQL_Tls = AValue.Tls;
    SetSQL_Ssh(AValue.Ssh);
}

// Resets AcceptNewHostKey and AcceptFingerprint after the copy, so an acceptance carried by the
// options is never kept in the profile. SetConnectOptions goes through here for the same reason.
void TConnectionInfoItem::SetSQL_Ssh(const TSshTunnelOptions &AValue)
{
    FSQL_Ssh = AValue;
    FSQL_Ssh.AcceptNewHostKey = false;
    FSQL_Ssh.AcceptFingerprint.clear();
}

// Members come out in the order written here. The password is left out while it lives in the
// keyring, and BitmapToHexString may throw for a picture that cannot be encoded.
TJsonValue TConnectionInfoItem::ToJSONValue() const
{
    TJsonValue object = TJsonValue::Object();
    AddUnlessEmpty(object, KeyConnectionName, FConnectionName);
    AddUnlessEmpty(object, KeyConnectionDescription, FConnectionDescription);
    AddUnlessEmpty(object, KeyImagePath, BitmapToHexString(FImage));
    AddUnlessEmpty(object, KeySQLHostName, FSQL_HostName);
    AddUnlessEmpty(object, KeySQLPort, FSQL_Port);
    AddUnlessEmpty(object, KeySQLLogin, FSQL_Login);
    if (!FSQL_PasswordInKeyring)
        AddUnlessEmpty(object, KeySQLPassw, FSQL_Passw);
    AddUnlessEmpty(object, KeySQLDBName, FSQL_DBName);
    AddUnlessEmpty(object, KeyFTPHostName, FFTP_HostName);
    AddUnlessEmpty(object, KeyFTPPort, FFTP_Port);
    AddUnlessEmpty(object, KeyFTPLogin, FFTP_Login);
    AddUnlessEmpty(object, KeyFTPPassw, FFTP_Passw);
    AddUnlessEmpty(object, KeyFTPDBName, FFTP_DBName);
    // Always written, even when off: "-1" for on, "0" for off. FromJSON takes any text but "-1" as
    // off.
    object.Add(KeyFTPPassiveMode, TJsonValue::String(FFTP_PassiveMode ? QStringLiteral("-1") : QStringLiteral("0")));
    // The default is left out, so a profile that never chose stays as it was written.
    if (FSQL_Tls.Mode != TTlsMode::Preferred)
        object.Add(KeySQLTlsMode, TJsonValue::String(TlsModeName(FSQL_Tls.Mode)));
    AddUnlessEmpty(object, KeySQLTlsCA, FSQL_Tls.CaFile);
    AddUnlessEmpty(object, KeySQLTlsCert, FSQL_Tls.CertFile);
    AddUnlessEmpty(object, KeySQLTlsKey, FSQL_Tls.KeyFile);
    AddUnlessEmpty(object, KeySshHost, FSQL_Ssh.Host);
    AddUnlessEmpty(object, KeySshPort, FSQL_Ssh.Port);
    AddUnlessEmpty(object, KeySshUser, FSQL_Ssh.User);
    AddUnlessEmpty(object, KeySshKey, FSQL_Ssh.KeyFile);
    if (FSQL_PasswordInKeyring)
        object.Add(KeySQLPasswordInKeyring, TJsonValue::String(QStringLiteral("true")));
    return object;
}

// Overlays the members onto the current fields: unknown names are skipped, fields not named keep
// their values, and a name given twice ends with its last value. Every value is read through
// AsText, whatever its JSON type.
void TConnectionInfoItem::FromJSON(const TJsonValue &AJSONObj)
{
    for (const auto &[name, value] : AJSONObj.Members) {
        const QString text = value.AsText();
        if (name == KeyConnectionName)
            FConnectionName = text;
        else if (name == KeyConnectionDescription)
            FConnectionDescription = text;
        else if (name == KeyImagePath)
            HexStringToBitmap(FImage, text);
        else if (name == KeySQLHostName)
            FSQL_HostName = text;
        else if (name == KeySQLPort)
            FSQL_Port = text;
        else if (name == KeySQLLogin)
            FSQL_Login = text;
        else if (name == KeySQLPassw)
            FSQL_Passw = text;
        else if (name == KeySQLDBName)
            FSQL_DBName = text;
        else if (name == KeyFTPHostName)
            FFTP_HostName = text;
        else if (name == KeyFTPPort)
            FFTP_Port = text;
        else if (name == KeyFTPLogin)
            FFTP_Login = text;
        else if (name == KeyFTPPassw)
            FFTP_Passw = text;
        else if (name == KeyFTPDBName)
            FFTP_DBName = text;
        else if (name == KeyFTPPassiveMode)
            FFTP_PassiveMode = text == QLatin1String("-1");
        // A mode this program does not know (a later one's, a slip of the hand) must not quietly
        // weaken the connection: it takes the strictest that needs no file.
        else if (name == KeySQLTlsMode)
            FSQL_Tls.Mode = TlsModeFromName(text).value_or(TTlsMode::VerifyIdentity);
        else if (name == KeySQLTlsCA)
            FSQL_Tls.CaFile = text;
        else if (name == KeySQLTlsCert)
            FSQL_Tls.CertFile = text;
        else if (name == KeySQLTlsKey)
            FSQL_Tls.KeyFile = text;
        else if (name == KeySshHost)
            FSQL_Ssh.Host = text;
        else if (name == KeySshPort)
            FSQL_Ssh.Port = text;
        else if (name == KeySshUser)
            FSQL_Ssh.User = text;
        else if (name == KeySshKey)
            FSQL_Ssh.KeyFile = text;
        else if (name == KeySQLPasswordInKeyring)
            FSQL_PasswordInKeyring = text == QLatin1String("true");
    }
}

// Takes ownership and returns the raw pointer. It stays valid while the item is in the list,
// because growing the vector moves only the unique_ptr, not the item.
TConnectionInfoItem *TConnectionInfoList::Add(std::unique_ptr<TConnectionInfoItem> AItem)
{
    FItems.push_back(std::move(AItem));
    return FItems.back().get();
}

// Throws std::out_of_range for a bad index; the item is destroyed, so any raw pointer to it kept
// elsewhere must only be compared, never followed.
void TConnectionInfoList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        throw std::out_of_range("List index out of bounds");
    FItems.erase(FItems.begin() + AIndex);
}

// Finds an item by address, not by content; -1 when absent, which GetItemByIndex turns into
// nullptr.
int TConnectionInfoList::IndexOf(const TConnectionInfoItem *AItem) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].get() == AItem)
            return i;
    return -1;
}

TConnectionInfoItem *TConnectionInfoList::GetItemByIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(AIndex)].get();
}

// Trims spaces and control characters at both ends, then ignores case: " Prod " and "prod" are the
// same name.
bool SameProfileName(const QString &AName, const QString &AOther)
{
    return TrimSpaceAndControl(AName).compare(TrimSpaceAndControl(AOther), Qt::CaseInsensitive) == 0;
}

// Checks in this order: blank; unchanged own name, which passes even with a control character so
// an old name can still be saved; control characters; another spelling of its own name; a clash
// with any other item. Renaming "Prod" to "PROD" passes, while "prod" for a new profile fails if
// "Prod" exists.
TProfileNameCheck TConnectionInfoList::CheckName(const QString &AName, const TConnectionInfoItem *AProfile) const
{
    if (TrimSpaceAndControl(AName).isEmpty())
        return {TProfileNameFault::Blank, QStringLiteral("The profile name is empty. Please give the profile a name.")};
    if (AProfile && AProfile->ConnectionName() == AName)
        return {};
    if (HasControlCharacter(AName))
        return {TProfileNameFault::ControlCharacter,
                QStringLiteral("The profile name holds a line break, a tab or another control character. Please type "
                               "the name without it.")};
    // Another spelling of its own name adds no clash that was not there.
    if (AProfile && SameProfileName(AProfile->ConnectionName(), AName))
        return {};
    for (const auto &item : FItems)
        if (item.get() != AProfile && SameProfileName(item->ConnectionName(), AName))
            return {TProfileNameFault::Taken,
                    QStringLiteral("A profile named \"%1\" already exists (names that differ only in upper and lower "
                                   "case or in spaces at either end are the same name). Please choose another name.")
                        .arg(TrimSpaceAndControl(item->ConnectionName()))};
    return {};
}

TJsonValue TConnectionInfoList::ToJSONObject() const
{
    TJsonValue object = TJsonValue::Object();
    for (const auto &item : FItems)
        object.Add(KeyItem, item->ToJSONValue());
    return object;
}

// Appends without clearing the list. When an item member is not an object, the items before it
// stay added and the exception goes to the caller.
void TConnectionInfoList::FromJSON(const TJsonValue &AJSONObj)
{
    for (const auto &[name, value] : AJSONObj.Members) {
        if (name != KeyItem)
            continue;
        if (!value.IsObject())
            ThrowInvalidType(name);
        auto item = std::make_unique<TConnectionInfoItem>();
        item->FromJSON(value);
        Add(std::move(item));
    }
}

// Ends the text with CR LF, the same break ConnectionsFromBytes gives every line.
QString ConnectionsToText(const TConnectionInfoList &AList)
{
    TJsonValue root = TJsonValue::Object();
    root.Add(KeyList, AList.ToJSONObject());
    return JsonToString(root) + QLatin1String("\r\n");
}

// Keeps only the first problem found: undecodable bytes, then trailing text, then an incomplete
// parse, then a thrown error. Profiles read before the damage stay in AList, and the result is
// true only when there was no problem.
bool ConnectionsFromBytes(TConnectionInfoList &AList, const QByteArray &ABytes, QString *AProblem)
{
    QString problem;
    bool clean = true;
    // Raw line breaks inside strings reach the parser as CR LF, whatever the file held.
    const QStringList lines = DecodeText(ABytes, &clean).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!clean)
        problem = QStringLiteral("it holds bytes that are not text in its encoding");
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A break at the very end gives no extra line.
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;
        text += lines[i] + QLatin1String("\r\n");
    }
    const TJsonParseResult parsed = ParseJsonObject(text);
    if (parsed.TextAfterEnd && problem.isEmpty())
        problem = QStringLiteral("more text follows the end of its profile list");
    if (!parsed.Complete && problem.isEmpty())
        problem = QStringLiteral("its text is damaged or nested deeper than %1 levels").arg(MaxJsonDepth);
    try {
        for (const auto &[name, value] : parsed.Root.Members) {
            if (name != KeyList)
                continue;
            if (!value.IsObject())
                ThrowInvalidType(name);
            AList.FromJSON(value);
        }
    } catch (const std::exception &error) {
        if (problem.isEmpty())
            problem = QString::fromUtf8(error.what());
    }
    if (AProblem)
        *AProblem = problem;
    return problem.isEmpty();
}

// A null picture gives empty text, so the member is left out. Otherwise it gives two upper-case
// hex digits per PNG byte.
QString BitmapToHexString(const QImage &AImage)
{
    if (AImage.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!AImage.save(&buffer, "PNG"))
        throw std::runtime_error("The picture could not be encoded as PNG.");
    return QString::fromLatin1(png.toHex().toUpper());
}

// Empty text leaves the picture untouched. An odd last character is ignored, since n is half the
// length, and a single character gives n == 0, which clears the picture. At the first pair that is
// not hex the loop stops and the remaining bytes stay zero.
void HexStringToBitmap(QImage &AImage, const QString &AText)
{
    if (AText.isEmpty())
        return;
    const qsizetype n = AText.size() / 2;
    QByteArray bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        const int high = HexNibble(AText.at(2 * i));
        const int low = HexNibble(AText.at(2 * i + 1));
        if (high < 0 || low < 0)
            break;
        bytes[i] = static_cast<char>((high << 4) | low);
    }
    if (n == 0) {
        AImage = QImage();
        return;
    }
    QImage decoded;
    if (!decoded.loadFromData(bytes))
        throw std::runtime_error("Unsupported image format: the picture could not be decoded.");
    AImage = decoded;
}

// Looks through the files under :/raw and takes the first whose name without extension matches,
// ignoring case. It throws when that file is not a readable picture or when no file matches.
void LoadBitmapFromResource(QImage &AImage, const QString &AResourceName)
{
    const QDir resources(QStringLiteral(":/raw"));
    for (const QString &entry : resources.entryList(QDir::Files)) {
        if (QFileInfo(entry).completeBaseName().compare(AResourceName, Qt::CaseInsensitive) != 0)
            continue;
        QImage decoded;
        if (!decoded.load(resources.filePath(entry)))
            throw std::runtime_error(
                QStringLiteral("The resource \"%1\" is not a readable picture.").arg(AResourceName).toStdString());
        AImage = decoded;
        return;
    }
    throw std::runtime_error(QStringLiteral("Resource \"%1\" not found.").arg(AResourceName).toStdString());
}
