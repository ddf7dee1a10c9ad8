/*
 * Tests that a restore into a scratch database writes only where it is told to. Each test dumps or
 * writes a script and runs it through the local Restore helper, which sets the clear and
 * allow-other-databases switches on a TRestorer before RestoreInto runs it. The test then checks
 * the run's result, errors and notes, and the rows left in the target and in any other database.
 * The fixture owns a temporary directory that SetUp checks before any test writes scripts into it.
 */
#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Restores as the window does; AClear asks for a clear, AAllow allows other databases.
TRestoreRun Restore(TScratchDatabase &ADb, const QString &AScript, bool AClear = false, bool AAllow = false)
{
    // The lambda captures both flags by value and sets them on the restorer that RestoreInto hands
    // it, so every call starts from exactly the switches asked for.
    return RestoreInto(ADb, AScript, [=](TRestorer &ARestorer) {
        ARestorer.SetClearDatabase(AClear);
        ARestorer.SetAllowOtherDatabases(AAllow);
    });
}

class TRestoreSafetyTest : public ::testing::Test
{
  protected:
    // An invalid temporary directory fails the test here, before any test body calls Write or
    // filePath on it.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Write(const char *AName, const QByteArray &AContent)
    {
        // Writes AContent under AName inside FDir and returns its path, so each test's scripts are
        // removed along with the temporary directory.
        return WriteTestFile(FDir, QString::fromLatin1(AName), AContent);
    }
    QTemporaryDir FDir;
};
} // namespace

// A script of one database of its own (mariadb-dump --databases) goes into the database chosen;
// the database it names is left alone, and the report says what was skipped.
TEST_F(TRestoreSafetyTest, AScriptOfOneDatabaseGoesIntoTheChosenOne)
{
    // Dumped with --databases, the script carries its own USE line naming source.Name(), which the
    // checks on the second note rely on.
    TScratchDatabase source(QStringLiteral("d9"));
    source.Exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10)); INSERT INTO t VALUES (1, 'a'), "
                               "(2, 'b')"));
    const QString script = FDir.filePath(QStringLiteral("d9.sql"));
    // An empty QString from RunMariaDbDump means the dump ran; any other text is the failure that
    // ASSERT_EQ prints.
    ASSERT_EQ(RunMariaDbDump(source.Name(), script, {QStringLiteral("--databases")}), QString());
    // Changed after the dump: an overwrite of the source would show.
    source.Exec(QStringLiteral("INSERT INTO t VALUES (3, 'c')"));

    TScratchDatabase staging(QStringLiteral("staging"));
    const TRestoreRun outcome = Restore(staging, script);
    EXPECT_TRUE(outcome.Result) << outcome.Errors.join(QLatin1Char('\n')).toStdString();
    // Only the two rows present at dump time reach staging, listed in id order.
    EXPECT_EQ(staging.Rows(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t")), QStringLiteral("a,b"));
    // Three rows still in source show that the script's own database statements did not rewrite it
    // back to the dumped two.
    EXPECT_EQ(source.Rows(QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("3"));
    // Exactly two notes are expected; only the second, about the skipped USE, is checked word for
    // word.
    ASSERT_EQ(outcome.Notes.size(), 2) << outcome.Notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(outcome.Notes[1].startsWith(QStringLiteral("The script's USE `%1` at line ").arg(source.Name())));
    EXPECT_TRUE(
        outcome.Notes[1].endsWith(QStringLiteral("was skipped: everything went into `%1`.").arg(staging.Name())));
}

// A script that goes on into a second database stops before it; allowed, it runs as written.
TEST_F(TRestoreSafetyTest, AnotherDatabaseIsRefusedUnlessAllowed)
{
    TScratchDatabase first(QStringLiteral("dbone"));
    TScratchDatabase second(QStringLiteral("dbtwo"));
    first.Exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1)"));
    second.Exec(QStringLiteral("CREATE TABLE u (id INT); INSERT INTO u VALUES (2)"));
    const QString script = FDir.filePath(QStringLiteral("two.sql"));
    // mariadb-dump --databases first second
    ASSERT_EQ(RunMariaDbDump(second.Name(), script, {QStringLiteral("--databases"), first.Name()}), QString());
    // After this insert u holds two rows, so a count of one later shows that the allowed run
    // rebuilt u from the dump.
    second.Exec(QStringLiteral("INSERT INTO u VALUES (3)"));

    TScratchDatabase staging(QStringLiteral("staging"));
    // Without the allow switch the run must fail where the script turns to second; staging keeps
    // the first part's one row and second keeps both of its rows.
    const TRestoreRun refused = Restore(staging, script);
    EXPECT_FALSE(refused.Result);
    ASSERT_FALSE(refused.Errors.isEmpty());
    EXPECT_TRUE(refused.Errors.last().contains(QStringLiteral("writes into the database `%1`").arg(second.Name())))
        << refused.Errors.last().toStdString();
    EXPECT_TRUE(refused.Errors.last().contains(QLatin1String("--allow-other-databases")));
    EXPECT_EQ(staging.Rows(QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("1"));
    EXPECT_EQ(second.Rows(QStringLiteral("SELECT COUNT(*) FROM u")), QStringLiteral("2"));

    const TRestoreRun allowed = Restore(staging, script, false, true);
    EXPECT_TRUE(allowed.Result) << allowed.Errors.join(QLatin1Char('\n')).toStdString();
    // The allowed run recreated u from the dump, dropping the row added after it.
    EXPECT_EQ(second.Rows(QStringLiteral("SELECT COUNT(*) FROM u")), QStringLiteral("1"));

    // A qualified name of another database counts too.
    const TRestoreRun qualified =
        Restore(staging,
                Write("qualified.sql", QStringLiteral("INSERT INTO `%1`.u VALUES (9);\n").arg(second.Name()).toUtf8()));
    // A single INSERT that names second's table is refused even without any USE, and id 9 never
    // lands in u.
    EXPECT_FALSE(qualified.Result);
    EXPECT_EQ(second.Rows(QStringLiteral("SELECT COUNT(*) FROM u WHERE id = 9")), QStringLiteral("0"));
}

// A clear reads the whole script first: a script that cannot be restored as it is drops nothing.
TEST_F(TRestoreSafetyTest, ClearDropsNothingBeforeTheScriptIsKnownUsable)
{
    // 64 KiB of random bytes from a fixed seed, so every run feeds the same bytes.
    QByteArray noise(1 << 16, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : noise)
        c = static_cast<char>(random.bounded(256));
    // Encoding the good script as UTF-16LE without a byte-order mark puts a zero byte after each
    // ASCII character, which is why that case expects "NUL byte".
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const QByteArray good = "CREATE TABLE fresh (a INT);\nINSERT INTO fresh VALUES (1);\n";
    struct TCase
    {
        const char *Name;
        QByteArray Script;
        const char *Words;
    };
    // Each case pairs a script with words its single error must contain; the unfinished case ends
    // with an INSERT lacking ';' followed by 1 MiB of spaces, and the last case begins with a good
    // prefix, so the refusal can only come from reading the whole file before anything runs.
    const TCase cases[] = {
        {"random bytes", noise, "NUL byte"},
        {"UTF-16 without a mark", utf16(QString::fromUtf8(good)), "NUL byte"},
        {"no statement end", good + "INSERT INTO fresh VALUES (2)\n" + QByteArray(1 << 20, ' '), "unfinished"},
        {"no statement", "-- only a comment\n", "no statement"},
        {"another database", good + "INSERT INTO mysql.user VALUES (1);\n", "writes into the database `mysql`"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh database per case, holding only table keep, lets the check below see any drop or
        // create.
        TScratchDatabase db(QStringLiteral("keepme"));
        db.Exec(QStringLiteral("CREATE TABLE keep (a INT); INSERT INTO keep VALUES (1)"));
        const TRestoreRun outcome = Restore(db, Write("bad.sql", c.Script), true);
        EXPECT_FALSE(outcome.Result);
        ASSERT_EQ(outcome.Errors.size(), 1) << outcome.Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(outcome.Errors[0].contains(QLatin1String(c.Words))) << outcome.Errors[0].toStdString();
        EXPECT_TRUE(outcome.Errors[0].endsWith(QLatin1String("Nothing was cleared and nothing was run.")));
        // LineReached of 0 shows that not one statement was sent.
        EXPECT_EQ(outcome.LineReached, 0);
        // Only keep remains, so the clear dropped nothing and fresh from the good prefix was never
        // created.
        EXPECT_EQ(db.Rows(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES WHERE "
                                         "TABLE_SCHEMA = DATABASE()")),
                  QStringLiteral("keep"));
    }
    // A usable script clears every kind of object first, Oracle-mode packages too.
    TScratchDatabase db(QStringLiteral("cleared"));
    // One object of every kind, including a child whose foreign key blocks a plain drop of keep,
    // and a package pair that needs ORACLE sql_mode, which the session resets at the end.
    db.Exec(QStringLiteral(
        "CREATE TABLE keep (a INT PRIMARY KEY); CREATE TABLE child (a INT, FOREIGN KEY (a) REFERENCES keep (a));"
        "CREATE VIEW v AS SELECT a FROM keep; CREATE SEQUENCE s;"
        "CREATE TRIGGER tr BEFORE INSERT ON keep FOR EACH ROW SET NEW.a = NEW.a;"
        "CREATE PROCEDURE pr() SELECT 1; CREATE FUNCTION fn() RETURNS INT RETURN 1;"
        "CREATE EVENT ev ON SCHEDULE EVERY 1 DAY DO SELECT 1;"
        "SET SESSION sql_mode = 'ORACLE';"
        "CREATE PACKAGE pk AS FUNCTION f RETURN INT; END;"
        "CREATE PACKAGE BODY pk AS FUNCTION f RETURN INT AS BEGIN RETURN 1; END; END;"
        "SET SESSION sql_mode = DEFAULT"));
    const TRestoreRun outcome = Restore(db, Write("good.sql", good), true);
    EXPECT_TRUE(outcome.Result) << outcome.Errors.join(QLatin1Char('\n')).toStdString();
    // "fresh 0 0" means the script's table is the only table, and no routine or event of any kind
    // is left.
    EXPECT_EQ(db.Rows(QStringLiteral(
                  "SELECT CONCAT_WS(' ', (SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES WHERE "
                  "TABLE_SCHEMA = DATABASE()), (SELECT COUNT(*) FROM information_schema.ROUTINES WHERE "
                  "ROUTINE_SCHEMA = DATABASE()), (SELECT COUNT(*) FROM information_schema.EVENTS WHERE "
                  "EVENT_SCHEMA = DATABASE()))")),
              QStringLiteral("fresh 0 0"));
}

// The script is opened once: a file renamed over it during the run is not read, and lines added to
// the open file before the reader gets there are.
TEST_F(TRestoreSafetyTest, TheOpenFileIsReadToItsEnd)
{
    TScratchDatabase db(QStringLiteral("openfile"));
    db.Exec(QStringLiteral("CREATE TABLE t (a INT)"));
    QByteArray script;
    for (int i = 0; i < 2000; ++i)
        script += "INSERT INTO t VALUES (" + QByteArray::number(i) + ");\n";
    const QString path = Write("run.sql", script);
    auto profile = db.MakeProfile();
    // The worker holds the raw profile pointer, so the profile must outlive the restore; it is
    // detached again once the run is over.
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    TRestorer restorer(GetConnectionWorker());
    restorer.SetConnections(2);
    bool replaced = false;
    restorer.SetOnProgress([&](int) {
        if (replaced || restorer.LineReached() != 1)
            return;
        replaced = true;
        // Appended to the open file, then another file takes its name.
        QFile more(path);
        ASSERT_TRUE(more.open(QIODevice::Append));
        more.write("INSERT INTO t VALUES (-1);\n");
        more.close();
        const QString other = WriteTestFile(FDir, QStringLiteral("other.sql"), "INSERT INTO t VALUES (-2);\n");
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(other, path));
    });
    EXPECT_TRUE(restorer.CreateRestore(path)) << restorer.ErrorList().join(QLatin1Char('\n')).toStdString();
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    EXPECT_TRUE(replaced);
    // 2001 rows with a minimum of -1 and no -2: the appended line was read from the open file, and
    // the renamed file never was.
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT COUNT(*), MIN(a), SUM(a = -2) FROM t")), QStringLiteral("2001\t-1\t0"));
}
