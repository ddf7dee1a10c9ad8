/*
 * Backs up a test database, seals the script with a manifest when the backup wrote none, and runs
 * a TScriptVerifier on it. The verifier restores the script into a scratch database, reads every
 * table back against the manifest and drops the scratch database. The after-restore hook lets a
 * test look at the restored copy or change it before the read-back. The tests cover a clean pass,
 * differences named per table, a cancel, a scratch database that is not empty, a cut-short file,
 * and the warning a restore gives for an incomplete backup.
 */
#include "FidelityFixture.h"
#include "ManifestScript.h"
#include "VaultrixTestSupport.h"

#include "uReport.h"
#include "uRestorer.h"
#include "uScriptVerify.h"

#include <QRandomGenerator>

namespace {
// The backup's own manifest, or, for a script written without one, a manifest made from the
// database it was read from: each table as the verify reads it back.
void SealWithManifest(const QString &AScript, TScratchDatabase &ASource)
{
    // The whole script is read into memory, because the seal added at the end must cover every
    // byte before it.
    QFile file(AScript);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // A script that already holds a manifest keeps it untouched, so its own manifest is what the
    // verify checks.
    if (text.contains(ManifestFirstLine))
        return;
    TMySqlConnection connection;
    connection.Open(TTestServer::Get().Options(ASource.Name()));
    // An empty sql_mode and a UTC session zone keep the values read here, TIMESTAMP values above
    // all, from depending on the server's defaults.
    connection.Execute(QStringLiteral("SET SESSION sql_mode = '', SESSION time_zone = '+00:00'"));
    TManifest manifest;
    // Rows gives one table name per line; ORDER BY puts the manifest's tables in name order.
    const QStringList tables =
        ASource
            .Rows(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                 "DATABASE() AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME"))
            .split(QLatin1Char('\n'));
    for (const QString &table : tables) {
        const TTableContent content = ReadTableContent(connection, table);
        manifest.Tables.append({table, content.Rows, content.Hash.ToHex()});
    }
    manifest.Objects = CountManifestObjects(connection, ASource.Name());
    // The head goes on first and is hashed along with the script, so the digest covers both.
    text += ManifestHead(manifest);
    TStreamHash body;
    body.Update(text.constData(), text.size());
    // The seal records the length and the digest of exactly the bytes before it: if the text is
    // 1000 bytes at this point, it records 1000 and the digest of those 1000 bytes. It has to come
    // last.
    text += ManifestSeal(text.size(), body.DigestHex());
    // The file is reopened with Truncate and the whole text is written again, not appended.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// This is true when information_schema lists a schema of that name; the tests use it after a
// verify to see whether the scratch database was dropped.
bool DatabaseExists(TScratchDatabase &ADb, const QString &AName)
{
    return ADb.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                        .arg(AName)) == QLatin1String("1");
}
} // namespace

// The fixture adds a sealed fidelity backup and a scratch database name of its own to the shared
// fixture.
class TScriptVerifyTest : public TVaultrixFixture
{
  protected:
    // A backup of the fidelity fixture with its routines and event, sealed with its manifest.
    QString FidelityBackup()
    {
        LoadFidelityFixture(Db);
        GetConnectionWorker()->GetConnectionParameters();
        const QString script = Path(QStringLiteral("fidelity.sql"));
        // With routines included, the script holds the fixture's routines and event, which the
        // manifest's object counts take from the source.
        Engine.SetIncludeRoutines(true);
        // This is EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // that return void.
        EXPECT_TRUE(Engine.CreateBackup(script, GetConnectionWorker()->GetTableNameList()))
            << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
        SealWithManifest(script, Db);
        return script;
    }

    // The name ends in a random 32-bit number written as 8 zero-padded hex digits, so a value of
    // 0xbeef gives vaultrix_verify_test_0000beef.
    QString Scratch =
        QStringLiteral("vaultrix_verify_test_%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
};

TEST_F(TScriptVerifyTest, EveryTableOfTheFidelityFixtureReadsBackAsItsManifestSays)
{
    const QString script = FidelityBackup();
    // The script must parse as complete, with its manifest, before the server is involved.
    const TScriptCheck check = CheckScriptFile(script);
    ASSERT_EQ(check.State, TScriptState::Complete) << check.Fault.toStdString();
    // The fixture must give at least ten tables, so that a pass means more than an almost empty
    // backup.
    ASSERT_GE(check.Manifest.Tables.size(), 10);

    TScriptVerifier verifier(GetConnectionWorker());
    verifier.SetScratchDatabase(Scratch);
    QStringList tablesSeen;
    verifier.SetAfterRestore([&](TMySqlConnection &AConnection) {
        TMySqlQuery query(&AConnection);
        query.Open(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"));
        tablesSeen << query.AsString(0);
    });
    EXPECT_TRUE(verifier.Verify(script)) << verifier.Differences().join(QLatin1Char('\n')).toStdString() << "\n"
                                         << verifier.ErrorList().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(verifier.Differences(), QStringList());
    // One count in tablesSeen shows the hook ran exactly once per Verify.
    EXPECT_EQ(tablesSeen.size(), 1);
    EXPECT_TRUE(verifier.Summary().startsWith(QLatin1String("verified on the server: ")))
        << verifier.Summary().toStdString();
    // The scratch database is dropped after a pass as well.
    EXPECT_FALSE(DatabaseExists(Db, Scratch));
}

// One value changed or one row gone in the scratch copy is named for its table, and the scratch
// database goes whatever the outcome.
TEST_F(TScriptVerifyTest, ADifferenceInTheRestoredCopyIsNamedForItsTable)
{
    // Table b's text can change while its row count stays the same, which leaves only the content
    // hash to catch it.
    Db.Exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY, v VARCHAR(10)); INSERT INTO a VALUES (1, 'x'), (2, "
                           "'y'); CREATE TABLE b (id INT PRIMARY KEY, t TEXT); INSERT INTO b VALUES (1, 'long')"));
    GetConnectionWorker()->GetConnectionParameters();
    const QString script = Path(QStringLiteral("ab.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, {QStringLiteral("a"), QStringLiteral("b")}));
    SealWithManifest(script, Db);
    struct TCase
    {
        const char *Change;
        QStringList Differences;
    };
    // The first case keeps the row count and changes one value, so only the hash differs. The
    // second drops a's second row: 1 row read back against 2 in the manifest. The third adds a
    // view, which shows up in the object counts.
    const TCase cases[] = {
        {"UPDATE b SET t = 'lone' WHERE id = 1", {QStringLiteral("b: content differs")}},
        {"DELETE FROM a WHERE id = 2", {QStringLiteral("a: 1 rows, manifest says 2")}},
        {"CREATE VIEW extra AS SELECT 1", {QStringLiteral("views: 1, manifest says 0")}},
    };
    for (const TCase &c : cases) {
        // A fresh verifier per case reuses the same scratch name, so each run must drop the
        // database for the next one to start clean.
        TScriptVerifier verifier(GetConnectionWorker());
        verifier.SetScratchDatabase(Scratch);
        verifier.SetAfterRestore([&](TMySqlConnection &AConnection) { AConnection.Execute(QLatin1String(c.Change)); });
        EXPECT_FALSE(verifier.Verify(script)) << c.Change;
        EXPECT_EQ(verifier.Differences(), c.Differences) << c.Change;
        // A difference is a failed check, not an error, so ErrorList stays empty.
        EXPECT_EQ(verifier.ErrorList(), QStringList()) << c.Change;
        EXPECT_FALSE(DatabaseExists(Db, Scratch)) << c.Change;
    }

    // A cancel between the restore and the read-back ends the run; the scratch database goes too.
    std::atomic<bool> cancel = false;
    TScriptVerifier verifier(GetConnectionWorker());
    verifier.SetScratchDatabase(Scratch);
    verifier.SetCancelSource(&cancel);
    // The flag is set inside the hook, after the restore and before the read-back.
    verifier.SetAfterRestore([&](TMySqlConnection &) { cancel = true; });
    EXPECT_FALSE(verifier.Verify(script));
    EXPECT_TRUE(verifier.WasCanceled());
    EXPECT_EQ(verifier.Summary(), QStringLiteral("verify cancelled; the scratch database was dropped"));
    EXPECT_FALSE(DatabaseExists(Db, Scratch));
}

TEST_F(TScriptVerifyTest, AScratchDatabaseThatHoldsAnythingIsRefusedAndLeftAsItWas)
{
    Db.Exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY); INSERT INTO a VALUES (1)"));
    GetConnectionWorker()->GetConnectionParameters();
    const QString script = Path(QStringLiteral("a.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, {QStringLiteral("a")}));
    SealWithManifest(script, Db);

    // A database that already holds a table and a row is given as the scratch database.
    TScratchDatabase taken(QStringLiteral("taken"));
    taken.Exec(QStringLiteral("CREATE TABLE keep (v INT); INSERT INTO keep VALUES (7)"));
    TScriptVerifier verifier(GetConnectionWorker());
    verifier.SetScratchDatabase(taken.Name());
    EXPECT_FALSE(verifier.Verify(script));
    EXPECT_EQ(verifier.Summary(),
              QStringLiteral("The scratch database \"%1\" exists and is not empty, so it was not used and was left as "
                             "it was. Name another scratch database, or drop that one first.")
                  .arg(taken.Name()));
    // The refused database keeps both its table and its row.
    EXPECT_EQ(taken.Rows(QStringLiteral("SELECT * FROM keep")), QStringLiteral("7"));
    EXPECT_EQ(taken.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                        "DATABASE()")),
              QStringLiteral("1"));

    // An empty one is used and left empty.
    taken.Exec(QStringLiteral("DROP TABLE keep"));
    // The same verifier is reused. A scratch database that exists but is empty is accepted and
    // kept, only emptied again.
    EXPECT_TRUE(verifier.Verify(script)) << verifier.Summary().toStdString();
    EXPECT_TRUE(DatabaseExists(Db, taken.Name()));
    EXPECT_EQ(taken.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                        "DATABASE()")),
              QStringLiteral("0"));

    // A damaged file stops before the server is touched.
    QFile file(script);
    // Cutting the last 5 bytes breaks the seal's length and digest.
    ASSERT_TRUE(file.resize(file.size() - 5));
    EXPECT_FALSE(verifier.Verify(script));
    EXPECT_TRUE(verifier.Summary().startsWith(QLatin1String("cut short after line ")))
        << verifier.Summary().toStdString();
}

// A script that ends as an incomplete backup runs, but its report says what it lacks and is no success.
TEST_F(TScriptVerifyTest, RestoringAnIncompleteBackupSaysSo)
{
    const TScriptTable table{
        QStringLiteral("t"), QStringLiteral("CREATE TABLE `t` (`id` int)"), {QStringLiteral("id")}, {"'1'"}};
    // The missing list names the tables u and v1, and the flag adds the routines and events to the
    // warning.
    TMissingParts missing{{QStringLiteral("u"), QStringLiteral("v1")}, true};
    const QByteArray withMissing = MakeBackupScript({table}, {}, &missing);
    // The text is kept up to the "-- missing: " line, so the incomplete marker stays but the list
    // of what is missing goes.
    const QByteArray firstLineOnly = withMissing.left(withMissing.indexOf("-- missing: "));
    // A statement after the marker means the script no longer ends as an incomplete backup, so no
    // warning is expected.
    const QByteArray lineInTheMiddle = firstLineOnly + "INSERT INTO `t` VALUES (2);\r\n";
    struct TCase
    {
        const char *Name;
        QByteArray Text;
        QString Warning;
    };
    const QString start = QStringLiteral("The script is an incomplete backup: it holds only the tables that were "
                                         "finished when the backup stopped because of: the backup was cancelled. ");
    const QString end = QStringLiteral(" Make a complete backup and restore that for a whole copy.");
    const TCase cases[] = {
        {"both lines", withMissing,
         start +
             QStringLiteral("The database lacks what the script lacks: the tables u, v1 and the routines and "
                            "events.") +
             end},
        {"first line only", firstLineOnly,
         start + QStringLiteral("Whatever that backup did not finish is not in the database.") + end},
        {"statements after it", lineInTheMiddle, QString()},
        {"a complete backup", MakeBackupScript({table}), QString()},
    };
    // One restorer runs every case, and each case rewrites the same file.
    TRestorer restorer(GetConnectionWorker());
    for (const TCase &c : cases) {
        const QString script = Path(QStringLiteral("incomplete.sql"));
        WriteScriptFile(script, c.Text);
        EXPECT_TRUE(restorer.CreateRestore(script))
            << c.Name << restorer.ErrorList().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(restorer.IncompleteWarning(), c.Warning) << c.Name;
        // The report is built from the restorer's state alone. With a warning it is Failed even
        // though CreateRestore returned true.
        const TRunReport report =
            RestoreReport(restorer.WasCanceled(), restorer.WasError(), restorer.ErrorList(), restorer.LineReached(),
                          restorer.NoteList(), restorer.IncompleteWarning());
        if (c.Warning.isEmpty()) {
            EXPECT_EQ(report.Outcome, TRunOutcome::Succeeded) << c.Name;
        } else {
            EXPECT_EQ(report.Outcome, TRunOutcome::Failed) << c.Name;
            EXPECT_EQ(report.Lines, QStringList({QStringLiteral(" The script ran to its end, but it was an "
                                                                "incomplete backup."),
                                                 QLatin1Char(' ') + c.Warning}))
                << c.Name;
        }
    }
}
