/*
 * Checks the `verify` subcommand of the command-line tool, first on the file alone and then
 * against the test server. Without a server, the file is judged only by its end markers: exit code
 * 0 means complete, 1 means a damaged or unreadable file, and 2 means a usage error. With a
 * server, the script is restored into a scratch database named by the caller, read back, and
 * dropped again. The fixture's helpers write the scripts and build the server arguments. Run and
 * RunWithPassword return the exit code and both output streams as a TCliResult.
 */
#include "CliSupport.h"
#include "ManifestScript.h"
#include "TestServer.h"

#include <QFile>

namespace {
// Fixture whose helpers are shared by both tests; every script it writes lands under the fixture's
// temporary path.
class TCliVerifyTest : public TCliTest
{
  protected:
    // A backup of one table in the backup's own form, with its manifest.
    QString Script(const QString &AName, const QByteArray &AText)
    {
        // The file name is chosen by the caller, so a test can pick the extension the tool sees.
        const QString fileName = TempPath(AName);
        WriteScriptFile(fileName, AText);
        return fileName;
    }
    static QByteArray Backup()
    {
        // One table `t` with two rows, one of which holds a NULL. The verdicts below count this as
        // "1 tables, 2 rows".
        return MakeBackupScript({{QStringLiteral("t"),
                                  QStringLiteral("CREATE TABLE `t` (`id` int, `v` text)"),
                                  {QStringLiteral("id"), QStringLiteral("v")},
                                  {"'1', 'a'", "'2', NULL"}}});
    }
    // The test server's address without a database: verify restores into one of its own.
    static QStringList Server()
    {
        QStringList target = Target(QString());
        // The flag and its value are removed as a pair, so the value must come directly after the
        // flag.
        const qsizetype at = target.indexOf(QStringLiteral("--database"));
        target.remove(at, 2);
        return target;
    }
};
} // namespace

TEST_F(TCliVerifyTest, TheFileAloneExitsWithItsVerdict)
{
    const QByteArray text = Backup();
    const QString good = Script(QStringLiteral("good.sql.zst"), text);
    // Cut just before the completion marker, so the manifest is there but the end is not.
    const QString cut = Script(QStringLiteral("cut.sql"), text.left(text.indexOf("-- Vaultrix backup complete")));
    // Cut before the manifest itself, which leaves a script with no manifest at all.
    const QString old = Script(QStringLiteral("old.sql"), text.left(text.indexOf("-- Vaultrix manifest 1")));
    struct TCase
    {
        QStringList Arguments;
        int Code;
        QString Out;
        QString Err;
    };
    // Each case gives the arguments after `verify`, the exit code, and the exact stdout and
    // stderr. Usage errors print a hint to run `--help` and exit with 2.
    const TCase cases[] = {
        {{good}, 0, good + QStringLiteral(": complete Vaultrix backup: 1 tables, 2 rows\n"), QString()},
        {{cut},
         1,
         QString(),
         cut + QStringLiteral(": cut short after line %1\n")
                   .arg(text.left(text.indexOf("-- Vaultrix backup complete")).count('\n'))},
        {{old}, 1, QString(), old + QStringLiteral(": no manifest: not a complete Vaultrix backup\n")},
        {{},
         2,
         QString(),
         QStringLiteral("vaultrix-cli: the script FILE is missing\nTry \"vaultrix-cli verify --help\".\n")},
        {{good, cut},
         2,
         QString(),
         QStringLiteral("vaultrix-cli: give one script FILE only\nTry \"vaultrix-cli verify --help\".\n")},
        {{QStringLiteral("--database"), QStringLiteral("x"), good},
         2,
         QString(),
         QStringLiteral(
             "vaultrix-cli: verify restores into a scratch database of its own: give --scratch-database NAME "
             "instead of --database\nTry \"vaultrix-cli verify --help\".\n")},
    };
    for (const TCase &c : cases) {
        const TCliResult result = Run(QStringList{QStringLiteral("verify")} + c.Arguments);
        // The stderr text is streamed on a wrong exit code, so a failure shows why the tool
        // stopped.
        EXPECT_EQ(result.Code, c.Code) << c.Arguments.join(QLatin1Char(' ')).toStdString() << result.Err.toStdString();
        EXPECT_EQ(result.Out, c.Out) << c.Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(result.Err, c.Err) << c.Arguments.join(QLatin1Char(' ')).toStdString();
    }
    // A name that does not exist counts as a bad file (code 1), not as a usage error.
    const TCliResult missing = Run({QStringLiteral("verify"), TempPath(QStringLiteral("none.sql"))});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(missing.Err.contains(QLatin1String(": cannot be read: "))) << missing.Err.toStdString();
    EXPECT_TRUE(
        Run({QStringLiteral("verify"), QStringLiteral("--help")}).Out.contains(QLatin1String("--scratch-database")));
}

TEST_F(TCliVerifyTest, WithAServerTheScriptIsRestoredIntoAScratchDatabaseAndDroppedAgain)
{
    const QString good = Script(QStringLiteral("good.sql"), Backup());
    // A database made for this test. The scratch name gets a suffix so that it differs from every
    // database that exists yet.
    TScratchDatabase taken(QStringLiteral("cli_taken"));
    const QString scratch = taken.Name() + QStringLiteral("_s");
    // Asks the server's schema catalogue over the test's own connection whether a database of that
    // name is present.
    const auto exists = [&](const QString &AName) {
        return taken.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                              .arg(AName)) == QLatin1String("1");
    };
    TCliResult result = RunWithPassword(TTestServer::Get().Password,
                                        QStringList{QStringLiteral("verify")} + Server() +
                                            QStringList{QStringLiteral("--scratch-database"), scratch, good});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(result.Out, good + QStringLiteral(": verified on the server: 1 tables, 2 rows restored and read back "
                                                "as the manifest says\n"));
    // After a successful run the scratch database must be gone.
    EXPECT_FALSE(exists(scratch));

    // With a table in it, the taken database is no longer empty, so verify must refuse it and
    // leave it in place.
    taken.Exec(QStringLiteral("CREATE TABLE keep (v INT)"));
    result = RunWithPassword(TTestServer::Get().Password,
                             QStringList{QStringLiteral("verify")} + Server() +
                                 QStringList{QStringLiteral("--scratch-database"), taken.Name(), good});
    EXPECT_EQ(result.Code, 1);
    EXPECT_TRUE(result.Err.contains(QLatin1String("exists and is not empty"))) << result.Err.toStdString();
    EXPECT_TRUE(exists(taken.Name()));

    // A damaged file stops before the server is asked for anything.
    const QString cut = Script(QStringLiteral("cut.sql"), Backup().chopped(3));
    // Dropping the last three bytes damages the end of the script.
    result = RunWithPassword(TTestServer::Get().Password,
                             QStringList{QStringLiteral("verify")} + Server() +
                                 QStringList{QStringLiteral("--scratch-database"), scratch, cut});
    EXPECT_EQ(result.Code, 1);
    EXPECT_TRUE(result.Err.startsWith(cut + QStringLiteral(": cut short after line "))) << result.Err.toStdString();
    // The scratch database was never created, because the file check comes first.
    EXPECT_FALSE(exists(scratch));
}
