#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "VaultrixTestSupport.h"

#include "uScriptCheck.h"
#include "uScriptCompression.h"

#include <QBuffer>

namespace {
struct TFormat
{
    const char *Suffix;
    TScriptCompression Kind;
    QByteArray Magic;
};

const TFormat Formats[] = {
    {".sql.gz", TScriptCompression::Gzip, QByteArrayLiteral("\x1F\x8B")},
    {".sql.zst", TScriptCompression::Zstd, QByteArrayLiteral("\x28\xB5\x2F\xFD")},
};

// The text of a compressed file, read by the same code as a restore reads it.
QByteArray Decompressed(TScriptCompression AKind, const QByteArray &ABytes)
{
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    TDecompressor decompressor(AKind, &buffer);
    QByteArray text;
    char chunk[65536];
    for (qint64 got = 0; (got = decompressor.Read(chunk, sizeof chunk)) > 0;)
        text.append(chunk, got);
    return text;
}

QString TableCount(TScratchDatabase &ADatabase)
{
    return ADatabase.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1'")
                              .arg(ADatabase.Name()));
}
} // namespace

class TCompressedScriptTest : public TVaultrixFixture
{
  protected:
    QByteArray BackupTo(const QString &AName, const QStringList &ATables, bool AExpected = true)
    {
        EXPECT_EQ(Engine.CreateBackup(Path(AName), ATables), AExpected)
            << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
        return ReadFile(Path(AName));
    }
};

// A name ending in .gz or .zst gives that format, holding the very text of a plain backup; the
// restore knows the format by the first bytes, also under a name that does not say it.
TEST_F(TCompressedScriptTest, CompressedBackupsRoundTripInBothFormats)
{
    LoadFidelityFixture(Db);
    GetConnectionWorker()->GetConnectionParameters();
    const QStringList tables = GetConnectionWorker()->GetTableNameList();
    const QByteArray plain = BackupTo(QStringLiteral("plain.sql"), tables);
    const QString source = DatabaseFingerprint(Db);
    for (const TFormat &format : Formats) {
        SCOPED_TRACE(format.Suffix);
        const QString name = QStringLiteral("fidelity") + QLatin1String(format.Suffix);
        const QByteArray compressed = BackupTo(name, tables);
        ASSERT_TRUE(compressed.startsWith(format.Magic));
        EXPECT_LT(compressed.size(), plain.size() / 2);
        EXPECT_EQ(Decompressed(format.Kind, compressed), plain);

        TScratchDatabase restored(QStringLiteral("zround"));
        RestoreWithVaultrix(restored, Path(name));
        EXPECT_EQ(FirstDifference(DatabaseFingerprint(restored), source), QString());

        TScratchDatabase renamed(QStringLiteral("zrenamed"));
        RestoreWithVaultrix(renamed, WriteTestFile(Dir, QStringLiteral("no-hint.sql"), compressed));
        EXPECT_EQ(FirstDifference(DatabaseFingerprint(renamed), source), QString());
        GetConnectionWorker()->SetConnectionInfoItem(Profile.get());
    }
}

// A compressed file cut in the middle or with a changed byte fails in words; a clear finds it before
// anything is dropped.
TEST_F(TCompressedScriptTest, CutOrDamagedCompressedScriptsFailAndAreNeverCleared)
{
    Db.Exec(QStringLiteral("CREATE TABLE t1 (id INT PRIMARY KEY, v VARCHAR(200))"));
    Db.Exec(QStringLiteral("INSERT INTO t1 SELECT seq, CONCAT('row ', seq, ' ', MD5(seq)) FROM seq_1_to_20000"));
    for (const TFormat &format : Formats) {
        const QByteArray good = BackupTo(QStringLiteral("t1") + QLatin1String(format.Suffix), {QStringLiteral("t1")});
        QByteArray flipped = good;
        flipped[flipped.size() / 2] = static_cast<char>(flipped.at(flipped.size() / 2) ^ 0x55);
        const struct
        {
            const char *Name;
            QByteArray Bytes;
            const char *Words;
        } cases[] = {
            {"cut in the middle", good.left(good.size() / 2), "was cut short"},
            {"last byte missing", good.chopped(1), "was cut short"},
            {"a byte changed", flipped, "is damaged"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(format.Suffix) + " " + c.Name);
            TScratchDatabase target(QStringLiteral("zdamaged"));
            auto profile = target.MakeProfile();
            GetConnectionWorker()->SetConnectionInfoItem(profile.get());
            const QString file = WriteTestFile(Dir, QStringLiteral("bad.sql.x"), c.Bytes);
            // Without a clear the run starts at once and ends where the damage is found.
            TRestorer restorer(GetConnectionWorker());
            EXPECT_FALSE(restorer.CreateRestore(file));
            ASSERT_FALSE(restorer.ErrorList().isEmpty());
            EXPECT_TRUE(restorer.ErrorList().last().contains(QLatin1String(c.Words)))
                << restorer.ErrorList().last().toStdString();
            // A clear reads the whole script first: nothing is dropped and nothing runs.
            target.Exec(QStringLiteral("DROP TABLE IF EXISTS t1; CREATE TABLE keep (a INT)"));
            restorer.SetClearDatabase(true);
            EXPECT_FALSE(restorer.CreateRestore(file));
            ASSERT_EQ(restorer.ErrorList().size(), 1);
            EXPECT_TRUE(restorer.ErrorList().first().contains(QLatin1String(c.Words)))
                << restorer.ErrorList().first().toStdString();
            EXPECT_EQ(TableCount(target), QStringLiteral("1"));
            GetConnectionWorker()->Connection()->Close();
            GetConnectionWorker()->SetConnectionInfoItem(Profile.get());
        }
    }
}

// Zero bytes after a gzip file (tape blocks, some tools' padding) are read as gzip -t reads them:
// the end of the file. Anything after them is damage.
TEST_F(TCompressedScriptTest, ZeroPaddingAfterAGzipFileEndsIt)
{
    Db.Exec(QStringLiteral("CREATE TABLE t1 (id INT PRIMARY KEY); INSERT INTO t1 VALUES (1), (2)"));
    const QByteArray plain = BackupTo(QStringLiteral("t1.sql"), {QStringLiteral("t1")});
    const QByteArray gz = BackupTo(QStringLiteral("t1.sql.gz"), {QStringLiteral("t1")});
    const QByteArray zeros(10240, '\0');
    EXPECT_EQ(Decompressed(TScriptCompression::Gzip, gz + zeros), plain);
    const QString padded = WriteTestFile(Dir, QStringLiteral("padded.sql.gz"), gz + zeros);
    const TScriptCheck check = CheckScriptFile(padded);
    EXPECT_EQ(check.State, TScriptState::Complete) << check.Fault.toStdString();
    for (const QByteArray &after : {QByteArray("x"), gz}) {
        try {
            Decompressed(TScriptCompression::Gzip, gz + zeros + after);
            ADD_FAILURE() << "read past zero padding";
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String("is damaged"))) << error.what();
        }
    }
}

// A failed compressed backup keeps the finished tables as a compressed .incomplete file that holds
// the same text as a plain one would.
TEST_F(TCompressedScriptTest, FailedCompressedBackupKeepsTheFinishedTablesCompressed)
{
    for (const char *table : {"t1", "t2", "t4"}) {
        Db.Exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, v TEXT)").arg(QLatin1String(table)));
        Db.Exec(QStringLiteral("INSERT INTO %1 SELECT seq, REPEAT(MD5(seq), 20) FROM seq_1_to_3000")
                    .arg(QLatin1String(table)));
    }
    const QStringList tables = {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("nosuch"),
                                QStringLiteral("t4")};
    BackupTo(QStringLiteral("plain.sql"), tables, false);
    const QByteArray plain = ReadFile(Path(QStringLiteral("plain.sql.incomplete")));
    ASSERT_TRUE(plain.contains("-- INCOMPLETE: ")) << plain.left(300).toStdString();
    ASSERT_FALSE(plain.contains("`t4`"));
    for (const TFormat &format : Formats) {
        SCOPED_TRACE(format.Suffix);
        const QString name = QStringLiteral("shop") + QLatin1String(format.Suffix);
        BackupTo(name, tables, false);
        EXPECT_FALSE(QFile::exists(Path(name)));
        const QByteArray kept = ReadFile(Path(name + QStringLiteral(".incomplete")));
        ASSERT_TRUE(kept.startsWith(format.Magic));
        EXPECT_EQ(Decompressed(format.Kind, kept), plain);
    }
}
