/*
 * Tests the text form of the saved connection profiles in both directions. ConnectionsToText
 * writes a TConnectionInfoList as one JSON-like line in which each profile is a repeated
 * "Connection Info Item" member, and ConnectionsFromBytes (wrapped by Load) reads bytes back into
 * a list, keeping the profiles that were complete before any damage. Pictures travel as upper-case
 * hex through BitmapToHexString and HexStringToBitmap. TLS, keyring and SSH settings add keys
 * after the older ones, and TAppSettings writes the whole list to settings.cnf in its directory.
 * Most checks compare exact text, so key order, escaping and the closing CR LF are all part of
 * what is tested.
 */
#include "TestPrinters.h"

#include "uAppSettings.h"
#include "uConnectionInfo.h"

#include <QFile>
#include <QImage>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// Builds a fixed 2×1 ARGB32 picture with one opaque pixel and one half-transparent pixel, so
// comparisons after a round trip also check that alpha survives.
QImage SmallPicture()
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 0, 255, 128));
    return image;
}

// Reads a whole file for byte comparisons; a failed open is recorded as a test failure naming the
// file, but the function still returns and the caller's content checks go on.
QByteArray ReadFile(const QString &AFileName)
{
    QFile file(AFileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
    return file.readAll();
}

// Parses into a fresh list and drops the result flag of ConnectionsFromBytes, for tests that only
// care which profiles were kept and with what values.
TConnectionInfoList Load(const QByteArray &ABytes)
{
    TConnectionInfoList list;
    ConnectionsFromBytes(list, ABytes);
    return list;
}
} // namespace

// Starts from an empty list, then adds one fully filled profile and one that holds only a name, so
// the exact text shows key order, escaping and which empty fields are left out.
TEST(TConnectionInfoTest, WritesTheExactConnectionsText)
{
    TConnectionInfoList list;
    // Even an empty list writes the outer member with an empty object and ends with CR LF.
    EXPECT_EQ(ConnectionsToText(list), QStringLiteral("{\"Connection Info List\":{}}\r\n"));

    // Add takes the moved unique_ptr and hands back a raw pointer; the list owns the item, and the
    // pointer is used to fill it and later to compare the read-back values.
    auto *full = list.Add(std::make_unique<TConnectionInfoItem>());
    full->SetConnectionName(QStringLiteral("Shop \"live\""));
    full->SetConnectionDescription(QStringLiteral("line 1\r\nline 2\ttab/slash"));
    full->SetSQL_HostName(QStringLiteral("db.example"));
    full->SetSQL_Port(QStringLiteral("3306"));
    full->SetSQL_Login(QStringLiteral("root"));
    full->SetSQL_Passw(QStringLiteral("p\\w\"\x01\b\f"));
    full->SetSQL_DBName(QStringLiteral("shop"));
    full->SetFTP_HostName(QStringLiteral("ftp"));
    full->SetFTP_Port(QStringLiteral("21"));
    full->SetFTP_Login(QStringLiteral("f"));
    full->SetFTP_Passw(QStringLiteral("fp"));
    full->SetFTP_DBName(QStringLiteral("/root"));
    // True is written as "-1". The bare profile writes only its name and "0" for this flag, so
    // empty string fields are never written, but the passive flag always is.
    full->SetFTP_PassiveMode(true);
    auto *bare = list.Add(std::make_unique<TConnectionInfoItem>());
    bare->SetConnectionName(QStringLiteral("Ünïcødé 😀"));

    // Keys follow a fixed order; the forward slash is not escaped, while CR, LF and tab use their
    // two-character escapes.
    EXPECT_EQ(ConnectionsToText(list),
              QStringLiteral("{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"Shop "
                             "\\\"live\\\"\",\"Connection Description\":\"line 1\\r\\nline 2\\ttab/slash\","
                             "\"SQL Host Name\":\"db.example\",\"SQL Port\":\"3306\",\"SQL Login\":\"root\","
                             "\"SQL Passw\":\"p\\\\w\\\"\\u0001\\b\\f\",\"SQL DB Name\":\"shop\",\"FTP Host "
                             "Name\":\"ftp\",\"FTP Port\":\"21\",\"FTP Login\":\"f\",\"FTP Passw\":\"fp\",\"FTP DB "
                             "Name\":\"/root\",\"FTP Passive Mode\":\"-1\"},\"Connection Info Item\":{\"Connection "
                             "Name\":\"Ünïcødé 😀\",\"FTP Passive Mode\":\"0\"}}}\r\n"));

    // Reading back gives every field unchanged.
    const TConnectionInfoList back = Load(ConnectionsToText(list).toUtf8());
    // Only some fields are compared back; for the second profile, an empty port stays empty and no
    // picture appears from nowhere.
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->ConnectionName(), full->ConnectionName());
    EXPECT_EQ(back.Items(0)->ConnectionDescription(), full->ConnectionDescription());
    EXPECT_EQ(back.Items(0)->SQL_Passw(), full->SQL_Passw());
    EXPECT_EQ(back.Items(0)->FTP_DBName(), full->FTP_DBName());
    EXPECT_TRUE(back.Items(0)->FTP_PassiveMode());
    EXPECT_EQ(back.Items(1)->ConnectionName(), bare->ConnectionName());
    EXPECT_TRUE(back.Items(1)->SQL_Port().isEmpty());
    EXPECT_TRUE(back.Items(1)->Image().isNull());
}

// Checks that a picture becomes hex that starts with the PNG signature and uses only upper-case
// digits, and that decoding accepts looser input.
TEST(TConnectionInfoTest, PictureSurvivesAsUpperCaseHexPng)
{
    TConnectionInfoItem item;
    item.Image() = SmallPicture();
    const QString hex = BitmapToHexString(item.Image());
    EXPECT_TRUE(hex.startsWith(QLatin1String("89504E470D0A1A0A"))) << hex.left(16).toStdString();
    EXPECT_EQ(hex, hex.toUpper());

    QImage decoded;
    // Decoding goes back through PNG; converting to ARGB32 before the comparison removes any
    // difference in the format the loader chooses.
    HexStringToBitmap(decoded, hex);
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), SmallPicture());

    // An odd trailing character is ignored; lower-case digits decode too.
    QImage odd;
    // Lower-case digits plus one extra trailing character still give the same picture, because the
    // odd last character is dropped before decoding.
    HexStringToBitmap(odd, hex.toLower() + QLatin1Char('F'));
    EXPECT_EQ(odd.convertToFormat(QImage::Format_ARGB32), SmallPicture());

    // Empty text leaves the picture as it was; non-hex text is no image and changes nothing.
    QImage kept = SmallPicture();
    // An empty string is treated as "no picture given" and leaves the target untouched rather than
    // clearing it.
    HexStringToBitmap(kept, QString());
    EXPECT_EQ(kept, SmallPicture());
    // Text that is not hex throws, and the target keeps its earlier picture, so a failed decode
    // never leaves a half-changed image.
    EXPECT_THROW(HexStringToBitmap(kept, QStringLiteral("ZZ") + hex), std::exception);
    EXPECT_EQ(kept, SmallPicture());
}

// The name is looked up among the program's resources; the expected picture is 128×128 with alpha,
// and an unknown name throws instead of returning an empty image.
TEST(TConnectionInfoTest, DefaultPictureComesFromResources)
{
    QImage image;
    LoadBitmapFromResource(image, QStringLiteral("iconconfiglist"));
    EXPECT_EQ(image.size(), QSize(128, 128));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_THROW(LoadBitmapFromResource(image, QStringLiteral("NoSuchPicture")), std::exception);
}

// A table of damaged or unusual inputs, each with the names of the profiles that must survive. The
// reader keeps every profile read before the damage and stops there.
TEST(TConnectionInfoTest, ReaderFollowsTheFileRules)
{
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        QStringList Names; // the profiles read, by name
    };
    const QByteArray two = "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"a\"},"
                           "\"Connection Info Item\":{\"Connection Name\":\"b\"}}}\r\n";
    // A leading BOM is skipped, and repeated list members are read in turn with unknown members
    // between them ignored. A file cut off in the middle of a key keeps the two whole profiles
    // before it. A bad escape inside profile b keeps b with its complete members but drops c.
    // Member names match only in exact case.
    const TCase cases[] = {
        {"empty file", "", {}},
        {"not an object", "[1,2]", {}},
        {"two profiles with a BOM", QByteArray("\xEF\xBB\xBF") + two, {"a", "b"}},
        {"two list members",
         "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"a\"}},"
         "\"Other\":1,\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"b\"}}}",
         {"a", "b"}},
        {"cut after the second of three",
         "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"a\"},\"Connection Info "
         "Item\":{\"Connection Name\":\"b\"},\"Connection Info It",
         {"a", "b"}},
        {"damage inside a profile keeps its complete members",
         "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"a\"},\"Connection Info "
         "Item\":{\"Connection Name\":\"b\",\"SQL Port\":\"1\\q\"},\"Connection Info Item\":{\"Connection "
         "Name\":\"c\"}}}",
         {"a", "b"}},
        {"other member names are ignored", "{\"Connection Info List\":{\"connection info item\":{},\"X\":{}}}", {}},
        {"text after the root keeps the profiles before it", two + "garbage{", {"a", "b"}},
    };
    // Collects the names in list order, so the comparison also checks that profiles keep the order
    // of the file.
    for (const TCase &c : cases) {
        const TConnectionInfoList list = Load(c.Bytes);
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list.Items(i)->ConnectionName();
        EXPECT_EQ(names, c.Names) << c.Name;
    }
}

// Shows how the reader turns each JSON value into a field. A repeated key keeps its last value, so
// the port becomes "2". A key in another case is ignored. A number or null becomes its text, and
// an array becomes empty.
TEST(TConnectionInfoTest, ReaderTakesValuesAsTheFileHasThem)
{
    const QString text =
        QStringLiteral("{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"raw\r\nbreak\","
                       "\"SQL Port\":\"1\",\"SQL Port\":\"2\",\"sql login\":\"ignored\",\"SQL Login\":5,"
                       "\"SQL Passw\":null,\"SQL DB Name\":[1],\"FTP Passive Mode\":\"1\"},"
                       "\"Connection Info Item\":{\"FTP Passive Mode\":true,\"Connection Description\":\"a\nb\"}}}");
    // A UTF-16 file with its byte-order mark; raw line breaks in strings come back as CR LF.
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    // UTF-16LE bytes behind their byte-order mark are recognised and decoded like UTF-8.
    const TConnectionInfoList list = Load(QByteArray("\xFF\xFE") + QByteArray(encoder(text)));
    ASSERT_EQ(list.Count(), 2);
    const TConnectionInfoItem *first = list.Items(0);
    // A raw CR LF inside a string value is kept exactly as it is.
    EXPECT_EQ(first->ConnectionName(), QStringLiteral("raw\r\nbreak"));
    EXPECT_EQ(first->SQL_Port(), QStringLiteral("2"));
    EXPECT_EQ(first->SQL_Login(), QStringLiteral("5"));
    EXPECT_EQ(first->SQL_Passw(), QStringLiteral("null"));
    EXPECT_EQ(first->SQL_DBName(), QString());
    // Neither the string "1" here nor JSON true in the second profile turns the passive flag on;
    // the first test shows that "-1" does.
    EXPECT_FALSE(first->FTP_PassiveMode());
    EXPECT_FALSE(list.Items(1)->FTP_PassiveMode());
    // A bare LF inside a string comes back as CR LF.
    EXPECT_EQ(list.Items(1)->ConnectionDescription(), QStringLiteral("a\r\nb"));
}

// TLS settings follow the older keys; a file without them reads as the stock client's default
// and is written back as it was.
TEST(TConnectionInfoTest, TlsSettingsFollowTheOlderKeys)
{
    // An older file without TLS keys reads as default TTlsOptions, whose mode is Preferred, and
    // must write back byte for byte, so the default adds no keys.
    const QByteArray old = "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"old\","
                           "\"SQL Host Name\":\"db\",\"FTP Passive Mode\":\"0\"}}}\r\n";
    TConnectionInfoList list = Load(old);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->SQL_Tls(), TTlsOptions());
    EXPECT_EQ(list.Items(0)->ConnectOptions().Tls.Mode, TTlsMode::Preferred);
    EXPECT_EQ(ConnectionsToText(list).toUtf8(), old);

    // A non-default TLS setting appends four keys after FTP Passive Mode. The mode is written as a
    // lower-case hyphenated name, and paths are escaped like any other string.
    TTlsOptions tls;
    tls.Mode = TTlsMode::VerifyCa;
    tls.CaFile = QStringLiteral("/etc/ca \"x\".pem");
    tls.CertFile = QStringLiteral("/c.pem");
    tls.KeyFile = QStringLiteral("/k.pem");
    list.Items(0)->SetSQL_Tls(tls);
    const QString text = ConnectionsToText(list);
    EXPECT_TRUE(text.contains(QStringLiteral("\"FTP Passive Mode\":\"0\",\"SQL TLS Mode\":\"verify-ca\",\"SQL TLS "
                                             "CA\":\"/etc/ca \\\"x\\\".pem\",\"SQL TLS Cert\":\"/c.pem\",\"SQL "
                                             "TLS Key\":\"/k.pem\"}")))
        << text.toStdString();
    // Reading the written text gives back the whole TLS setting, mode and all three paths.
    EXPECT_EQ(Load(text.toUtf8()).Items(0)->SQL_Tls(), tls);

    // Names as the command line takes them; one this program does not know never weakens the connection.
    const struct
    {
        const char *Written;
        TTlsMode Read;
    } modes[] = {{"off", TTlsMode::Off},
                 {"REQUIRED", TTlsMode::Required},
                 {"verify_identity", TTlsMode::VerifyIdentity},
                 {"preferred", TTlsMode::Preferred},
                 {"verify-fingerprint", TTlsMode::VerifyIdentity},
                 {"", TTlsMode::VerifyIdentity}};
    // Mode names are matched ignoring case and accepting '_' for '-'. An unknown name and an empty
    // one both read as VerifyIdentity.
    for (const auto &c : modes) {
        const QByteArray file = QByteArray("{\"Connection Info List\":{\"Connection Info Item\":{\"SQL TLS Mode\":\"") +
                                c.Written + "\"}}}";
        EXPECT_EQ(Load(file).Items(0)->SQL_Tls().Mode, c.Read) << c.Written;
    }
}

// A profile that keeps its password in the keyring says so last and writes no password, even one
// it holds; only "true" turns it on.
TEST(TConnectionInfoTest, KeyringProfileWritesNoPassword)
{
    // The profile starts with a stored password and the keyring flag off. Turning the flag on
    // makes the writer leave out SQL Passw even though the item still holds it, and write the flag
    // key after the TLS mode.
    TConnectionInfoList list = Load("{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"k\","
                                    "\"SQL Passw\":\"secret\",\"FTP Passive Mode\":\"0\"}}}\r\n");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.Items(0)->SQL_PasswordInKeyring());
    list.Items(0)->SetSQL_Tls({TTlsMode::Required, {}, {}, {}});
    list.Items(0)->SetSQL_PasswordInKeyring(true);
    const QByteArray text = ConnectionsToText(list).toUtf8();
    EXPECT_EQ(text, "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"k\",\"FTP Passive "
                    "Mode\":\"0\",\"SQL TLS Mode\":\"required\",\"SQL Password In Keyring\":\"true\"}}}\r\n");
    EXPECT_TRUE(Load(text).Items(0)->SQL_PasswordInKeyring());
    // Only the exact string "true" turns the flag on; "false", "1", "TRUE" and empty all read as
    // off.
    for (const char *value : {"false", "1", "TRUE", ""})
        EXPECT_FALSE(Load(QByteArray("{\"Connection Info List\":{\"Connection Info Item\":{\"SQL Password In "
                                     "Keyring\":\"") +
                          value + "\"}}}")
                         .Items(0)
                         ->SQL_PasswordInKeyring())
            << value;
}

// The SSH tunnel's keys come after the TLS keys, each only when set; the accept flags of a connect
// are never written, and a file without the keys reads as no tunnel.
TEST(TConnectionInfoTest, SshTunnelFollowsTheTlsKeys)
{
    // An older file with TLS mode off but no SSH keys reads as no tunnel and writes back
    // unchanged.
    const QByteArray old = "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"old\","
                           "\"FTP Passive Mode\":\"0\",\"SQL TLS Mode\":\"off\"}}}\r\n";
    TConnectionInfoList list = Load(old);
    EXPECT_FALSE(list.Items(0)->ConnectOptions().Ssh.Enabled());
    EXPECT_EQ(ConnectionsToText(list).toUtf8(), old);

    TSshTunnelOptions ssh;
    ssh.Host = QStringLiteral("bastion.example");
    ssh.User = QStringLiteral("ops");
    ssh.KeyFile = QStringLiteral("/home/ops/.ssh/id \"db\"");
    // The accept flags are set only to show they are never saved: after the round trip the read
    // options equal ssh with both of them cleared.
    ssh.AcceptNewHostKey = true;
    ssh.AcceptFingerprint = QStringLiteral("SHA256:x");
    list.Items(0)->SetSQL_Ssh(ssh);
    const QString text = ConnectionsToText(list);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\"SQL TLS Mode\":\"off\",\"SSH Host\":\"bastion.example\",\"SSH "
                                             "User\":\"ops\",\"SSH Key\":\"/home/ops/.ssh/id \\\"db\\\"\"}}}\r\n")))
        << text.toStdString();
    ssh.AcceptNewHostKey = false;
    ssh.AcceptFingerprint.clear();
    EXPECT_EQ(Load(text.toUtf8()).Items(0)->ConnectOptions().Ssh, ssh);

    // A set port is written right after the host key; without it the host is followed directly by
    // the user key.
    ssh.Port = QStringLiteral("2222");
    list.Items(0)->SetSQL_Ssh(ssh);
    EXPECT_TRUE(
        ConnectionsToText(list).contains(QStringLiteral("\"SSH Host\":\"bastion.example\",\"SSH Port\":\"2222\",")));
}

// Hex that does not form a picture makes the read fail. Profile a before it stays, the bad profile
// and everything after it are gone, and the problem text mentions the picture.
TEST(TConnectionInfoTest, BadValuesStopTheReadAndKeepWhatCameBefore)
{
    // A profile whose picture does not decode is dropped, and nothing after it is read.
    TConnectionInfoList pictures;
    QString problem;
    EXPECT_FALSE(ConnectionsFromBytes(pictures,
                                      "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection "
                                      "Name\":\"a\"},\"Connection Info Item\":{\"Connection Name\":\"b\","
                                      "\"Image Path\":\"00112233\"},\"Connection Info Item\":{}}}",
                                      &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("picture"))) << problem.toStdString();
    ASSERT_EQ(pictures.Count(), 1);
    EXPECT_EQ(pictures.Items(0)->ConnectionName(), QStringLiteral("a"));

    // A list member that is a string instead of an object likewise ends the read with only the
    // first profile kept; the problem pointer is optional and left out here.
    TConnectionInfoList types;
    EXPECT_FALSE(ConnectionsFromBytes(types, "{\"Connection Info List\":{\"Connection Info Item\":{},"
                                             "\"Connection Info Item\":\"x\",\"Connection Info Item\":{}}}"));
    EXPECT_EQ(types.Count(), 1);
}

// A character cut off by the end of the file is damage like a bad byte anywhere else, in every encoding.
TEST(TConnectionInfoTest, ACharacterCutOffByTheEndIsDamage)
{
    // The same one-profile text in UTF-8 and in UTF-16LE with a BOM, both whole and with a
    // trailing fragment. A fragment makes the result false and fills the problem text, yet the
    // profile before it is still read in full.
    const QString text = QStringLiteral("{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":"
                                        "\"\u00e4\"}}}\r\n");
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        bool Clean;
    };
    const QByteArray utf16 = QByteArray("\xFF\xFE") + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
    const TCase cases[] = {
        {"UTF-8 whole", text.toUtf8(), true},
        {"UTF-8 cut in a character", text.toUtf8() + "\xC3", false},
        {"UTF-16 whole", utf16, true},
        {"UTF-16 with a lone last byte", utf16 + "x", false},
    };
    for (const TCase &c : cases) {
        TConnectionInfoList list;
        QString problem;
        EXPECT_EQ(ConnectionsFromBytes(list, c.Bytes, &problem), c.Clean) << c.Name;
        EXPECT_EQ(problem.isEmpty(), c.Clean) << c.Name;
        ASSERT_EQ(list.Count(), 1) << c.Name;
        EXPECT_EQ(list.Items(0)->ConnectionName(), QStringLiteral("\u00e4")) << c.Name;
    }
}

// GetItemByIndex answers null outside 0..Count-1, while Delete throws std::out_of_range for an
// index it cannot remove.
TEST(TConnectionInfoTest, ListIndexRules)
{
    TConnectionInfoList list;
    list.Add(std::make_unique<TConnectionInfoItem>());
    EXPECT_EQ(list.GetItemByIndex(-1), nullptr);
    EXPECT_EQ(list.GetItemByIndex(1), nullptr);
    EXPECT_NE(list.GetItemByIndex(0), nullptr);
    EXPECT_THROW(list.Delete(1), std::out_of_range);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 0);
}

// TAppSettings in a temporary directory saves settings.cnf. The file must be readable and writable
// by the owner only and start with a UTF-8 BOM. The picture's hex follows the name, and the
// password sits under SQL Passw because the keyring flag is off.
TEST(TAppSettingsTest, ConnectionsFileIsPrivateAndStartsWithBom)
{
    QTemporaryDir dir;
    TAppSettings settings(dir.path());
    auto *item = settings.ConnectionInfoList()->Add(std::make_unique<TConnectionInfoItem>());
    item->SetConnectionName(QStringLiteral("n"));
    item->SetSQL_Passw(QStringLiteral("secret"));
    item->Image() = SmallPicture();
    settings.SaveSettingsToIniFile();

    const QString fileName = dir.filePath(QStringLiteral("settings.cnf"));
    struct stat info = {};
    // stat must succeed before the permission bits are checked; the mask keeps only the rwx bits
    // for owner, group and others.
    ASSERT_EQ(stat(QFile::encodeName(fileName).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QByteArray bytes = ReadFile(fileName);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF{\"Connection Info List\":{\"Connection Info Item\":{\"Connection "
                                 "Name\":\"n\",\"Image Path\":\"89504E47"));
    EXPECT_TRUE(bytes.endsWith("\"SQL Passw\":\"secret\",\"FTP Passive Mode\":\"0\"}}}\r\n"));

    // A new TAppSettings on the same directory loads the file while it is constructed, so the
    // profile and its picture are already there.
    TAppSettings again(dir.path());
    ASSERT_EQ(again.ConnectionInfoList()->Count(), 1);
    EXPECT_EQ(again.ConnectionInfoList()->Items(0)->Image().convertToFormat(QImage::Format_ARGB32), SmallPicture());
}
