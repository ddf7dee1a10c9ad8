/*
 * Restores SQL scripts written by other dump tools into scratch databases and checks what they
 * leave, either against fixed expectations or against what the stock MariaDB client leaves from
 * the same file. RestoreAs runs the restorer as a test login under a chosen definer policy, while
 * RestoreInto and RunMariaDbClient restore one file into two separate databases. Outcome joins the
 * database fingerprint and the schema objects, so FirstDifference can compare the two restores as
 * text. Each case builds its own TScratchDatabase objects for every restore it makes.
 */
#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <gtest/gtest.h>

namespace {
// Builds a connection profile from the login and gives RestoreWith a callback that sets the
// definer policy on the TRestorer. The lambda captures APolicy by reference, so RestoreWith must
// call it before RestoreAs returns.
TRestoreRun RestoreAs(const TTestLogin &ALogin, const QString &AScript, TDefinerPolicy APolicy)
{
    return RestoreWith(ALogin.MakeProfile(), AScript,
                       [&](TRestorer &ARestorer) { ARestorer.SetDefinerPolicy(APolicy); });
}
} // namespace

// No MySQL server can be installed here: the script stands in for what mysqldump 8.0 writes of a
// MySQL 8.0 database (its documented layout: version comments, GTID and SQL_LOG_BIN lines, stand-in
// views, triggers and routines between DELIMITER ;; lines, DEFINER=`root`@`localhost`).
TEST(TForeignDumpTest, GlobalMySql80DumpRestoresForALoginWithoutSuper)
{
    const QString script = SupportFile(QStringLiteral("dumps/mysqldump-8.0.sql"));
    TScratchDatabase db(QStringLiteral("mysql80"));
    // The refusal expected below says this login has neither SUPER nor SET USER, and that lack is
    // what makes the Keep policy refuse.
    TTestLogin login(db);

    // Kept, the definer is an account the login may not act for: nothing runs.
    const TRestoreRun kept = RestoreAs(login, script, TDefinerPolicy::Keep);
    // With Keep the restore fails with exactly one error. That error counts the 4 definer objects,
    // names the missing privileges, says nothing ran, and must contain the quoted words "login"
    // and "none".
    EXPECT_FALSE(kept.Result);
    ASSERT_EQ(kept.Errors.size(), 1) << kept.Errors.join(QLatin1Char('\n')).toStdString();
    for (const char *part : {"4 objects the script creates have DEFINER `root`@`localhost`",
                             "neither SUPER nor SET USER", "Nothing was run", "\"login\"", "\"none\""})
        EXPECT_TRUE(kept.Errors[0].contains(QLatin1String(part))) << kept.Errors[0].toStdString();
    // LineReached 0 and an empty SHOW TABLES show the definer check came before any statement, so
    // no partial restore is left behind.
    EXPECT_EQ(kept.LineReached, 0);
    EXPECT_EQ(db.Rows(QStringLiteral("SHOW TABLES")), QString());

    // Under the Login policy the same script restores. Notes come in a fixed order: collation
    // mappings with their statement counts, left-out items, converted clauses, then the definer
    // change. Note the singular form for a count of 1: "in 1 statement".
    const TRestoreRun run = RestoreAs(login, script, TDefinerPolicy::Login);
    EXPECT_TRUE(run.Result) << run.Errors.join(QLatin1Char('\n')).toStdString();
    // The notes quote the account with backticks and host %, while information_schema shows the
    // same account unquoted as user@%.
    const QString account = QStringLiteral("`%1`@`%`").arg(login.User());
    EXPECT_EQ(
        run.Notes,
        QStringList({QStringLiteral("utf8mb4_0900_ai_ci was mapped to utf8mb4_uca1400_nopad_ai_ci in 8 "
                                    "statements: the server has no utf8mb4_0900_ai_ci."),
                     QStringLiteral("utf8mb4_0900_as_cs was mapped to utf8mb4_uca1400_nopad_as_cs in 1 statement: "
                                    "the server has no utf8mb4_0900_as_cs."),
                     QStringLiteral("4 MySQL-only clauses and statements were left out: CHECK constraint marked "
                                    "NOT ENFORCED, SET @@GLOBAL.GTID_PURGED, SET SQL_LOG_BIN (2 times)."),
                     QStringLiteral("2 MySQL-only clauses were turned into MariaDB's form: /*!80023 INVISIBLE */ "
                                    "became INVISIBLE, an invisible index became IGNORED."),
                     QStringLiteral("4 objects had DEFINER `root`@`localhost`; they now run as %1.").arg(account)}))
        << run.Notes.join(QLatin1Char('\n')).toStdString();

    // Data that merely holds the names comes back byte for byte.
    EXPECT_EQ(
        db.Rows(QStringLiteral("SELECT id, HEX(name), HEX(note), internal_code FROM customers ORDER BY id")),
        QStringLiteral("1\t416E61\t%1\tA-1\n2\t%2\t%3\tB-2\n3\t%4\t\\N\t\\N")
            .arg(QString::fromLatin1(QByteArray("COLLATE utf8mb4_0900_ai_ci").toHex().toUpper()),
                 QString::fromLatin1(QStringLiteral("Björn").toUtf8().toHex().toUpper()),
                 QString::fromLatin1(QByteArray("utf8mb4_0900_ai_ci; /*!80023 INVISIBLE */ DEFINER=`root`@`localhost`")
                                         .toHex()
                                         .toUpper()),
                 QString::fromLatin1(QStringLiteral("Zoë 😀").toUtf8().toHex().toUpper())));
    // Every text column now has a MariaDB collation: email gets the as_cs mapping and the others
    // the ai_ci one, and id has none (\N). internal_code keeps INVISIBLE in EXTRA, so the
    // versioned comment became a real clause and was not dropped.
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT COLUMN_NAME, COLLATION_NAME, EXTRA FROM information_schema.COLUMNS "
                                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'customers' ORDER BY "
                                     "ORDINAL_POSITION")),
              QStringLiteral(
                  "id\t\\N\tauto_increment\nname\tutf8mb4_uca1400_nopad_ai_ci\t\nemail\tutf8mb4_uca1400_nopad_as_cs\t\n"
                  "note\tutf8mb4_uca1400_nopad_ai_ci\t\ninternal_code\tutf8mb4_uca1400_nopad_ai_ci\tINVISIBLE"));
    // name_idx reads IGNORED = YES, the MariaDB form the invisible index was turned into.
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT IGNORED FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                     "DATABASE() AND INDEX_NAME = 'name_idx'")),
              QStringLiteral("YES"));
    // After the rewrite, exactly one check constraint, orders_chk_1, is in the schema.
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT GROUP_CONCAT(CONSTRAINT_NAME ORDER BY CONSTRAINT_NAME) FROM "
                                     "information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE()")),
              QStringLiteral("orders_chk_1"));
    // All four definers are read in one union over views, routines and triggers, and each must be
    // the login at %. That matches the count of 4 in both the refusal and the note.
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT DEFINER FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() "
                                     "UNION ALL SELECT DEFINER FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = "
                                     "DATABASE() UNION ALL SELECT DEFINER FROM information_schema.TRIGGERS WHERE "
                                     "TRIGGER_SCHEMA = DATABASE()")),
              QStringList(4, login.User() + QStringLiteral("@%")).join(QLatin1Char('\n')));

    // Every object works when the login uses it: no error 1449.
    TMySqlConnection plain;
    // A direct connection as the plain login, outside the restorer; the password must be the one
    // the login was created with.
    TMySqlConnectOptions options = TestServerOptions(db.Name());
    options.Login = login.User();
    options.Password = QStringLiteral("plain-pw");
    plain.Open(options);
    // The call and the single query touch a routine, the audit table, a stored function and the
    // view, so a definer the login cannot use would make one of them fail.
    plain.Execute(QStringLiteral("CALL add_order(3, 2, 1.25)"));
    TMySqlQuery query(&plain);
    query.Open(QStringLiteral("SELECT GROUP_CONCAT(note ORDER BY id SEPARATOR '|'), greeting('Ana'), "
                              "(SELECT GROUP_CONCAT(CONCAT(name, '=', total) ORDER BY name) FROM order_totals) "
                              "FROM audit"));
    EXPECT_EQ(query.AsString(0), QStringLiteral("order 1|order 4"));
    // The literal inside the function body keeps utf8mb4_0900_ai_ci: only collation clauses are
    // mapped, not text that merely holds the name.
    EXPECT_EQ(query.AsString(1), QStringLiteral("Hello, Ana; utf8mb4_0900_ai_ci stays"));
    EXPECT_EQ(query.AsString(2), QStringLiteral("Ana=271.00,Björn=16.00,Zoë 😀=2.50"));
}

namespace {
// One producer's dump. With AsStock true it is compared with the stock client's restore, and Check
// and Rows stay null; otherwise the single query in Check must return Rows.
struct TProducerCase
{
    // Passed to SCOPED_TRACE, so a failure names its case.
    const char *Name;
    // Restored one after the other, as a user gives mydumper's files one at a time.
    QStringList Files;
    // The stock client restores it without an error: the restore must leave the same.
    bool AsStock;
    // Otherwise a query and what it gives after the restore.
    const char *Check;
    // In the form Rows() returns: tab between columns, newline between rows, \N for NULL.
    const char *Rows;
};

// Resolves a file name under dumps/ among the support files.
QString Dump(const char *AName)
{
    return SupportFile(QStringLiteral("dumps/") + QLatin1String(AName));
}

// Everything the restore leaves that a user sees.
QString Outcome(TScratchDatabase &ADatabase)
{
    // Both restores go through this same function, so FirstDifference compares like with like.
    return DatabaseFingerprint(ADatabase) + QLatin1Char('\n') + SchemaObjects(ADatabase);
}
} // namespace

// Saved texts of other producers' output, written from their documented formats (no MySQL server
// can be installed here: the MySQL ones stand in for what mysqldump and Adminer write of MySQL 5.7
// and 8.0). Each restores without hand edits; what the stock client restores too comes out the same.
TEST(TForeignDumpTest, DumpsOfOtherProducersRestoreWithoutEdits)
{
    const TProducerCase cases[] = {
        {"phpMyAdmin: DELIMITER $$, START TRANSACTION, keys added afterwards",
         {Dump("phpmyadmin.sql")},
         true,
         nullptr,
         nullptr},
        {"mydumper's schema and data files, one at a time",
         {Dump("mydumper-items-schema.sql"), Dump("mydumper-items.00000.sql")},
         true,
         nullptr,
         nullptr},
        {"DELIMITER //, $$ and ;; in a script written by hand", {Dump("delimiters.sql")}, true, nullptr, nullptr},
        {"mysqldump 5.7 with a GTID line",
         {Dump("mysqldump-5.7.sql")},
         false,
         "SELECT id, title, HEX(title), isbn, added, (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
         "TRIGGER_SCHEMA = DATABASE()) FROM books ORDER BY id",
         "1\tDer Prozess\t4465722050726F7A657373\t9783596294312\t2023-01-02 03:04:05\t1\n"
         "2\tIt's \"quoted\"; too\t49742773202271756F746564223B20746F6F\t\\N\t2023-02-03 04:05:06\t1"},
        {"Adminer's dump of MySQL 8.0",
         {Dump("adminer-mysql8.sql")},
         false,
         "SELECT id, HEX(body), twice(id), TABLE_COLLATION FROM notes, information_schema.TABLES WHERE TABLE_SCHEMA = "
         "DATABASE() AND TABLE_NAME = 'notes' ORDER BY id",
         "1\t6669727374\t2\tutf8mb4_uca1400_nopad_ai_ci\n2\t74616209616E64202771756F7465273B3B\t4\t"
         "utf8mb4_uca1400_nopad_ai_ci"},
    };
    for (const TProducerCase &item : cases) {
        SCOPED_TRACE(item.Name);
        TScratchDatabase target(QStringLiteral("producer"));
        // Files are restored in list order into one target, so each later file sees what the
        // earlier ones created.
        for (const QString &file : item.Files) {
            const TRestoreRun run = RestoreInto(target, file);
            EXPECT_TRUE(run.Result) << run.Errors.join(QLatin1Char('\n')).toStdString();
        }
        // Query cases stop here; continue skips the stock-client comparison.
        if (!item.AsStock) {
            EXPECT_EQ(target.Rows(QString::fromUtf8(item.Check)), QString::fromUtf8(item.Rows));
            continue;
        }
        TScratchDatabase stock(QStringLiteral("producerstock"));
        for (const QString &file : item.Files)
            ASSERT_EQ(RunMariaDbClient(stock.Name(), file), QString());
        const QString outcome = Outcome(target);
        // Requiring "== " in the outcome keeps two empty outcomes from passing as equal.
        EXPECT_TRUE(outcome.contains(QLatin1String("== "))) << outcome.toStdString();
        // FirstDifference gives an empty string when the outcomes match.
        EXPECT_EQ(FirstDifference(outcome, Outcome(stock)), QString());
    }
}

// mariadb-dump's first line turns the stock client's sandbox on; it has been written as /*!999999\- ...
// and as /*M!999999\- ...: both restore as the stock client restores them.
TEST(TForeignDumpTest, MariaDbDumpWithEitherSandboxLineRestoresAsWithTheStockClient)
{
    TScratchDatabase source(QStringLiteral("sandboxsrc"));
    LoadFidelityFixture(source);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString written = dir.filePath(QStringLiteral("dump.sql"));
    // The dump includes routines, so the restore also has to handle stored-routine bodies.
    ASSERT_EQ(RunMariaDbDump(source.Name(), written, {QStringLiteral("--routines")}), QString());
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray dump = file.readAll();
    // The C++ escape leaves one backslash in the bytes: 999999\- .
    const QByteArray sandbox = "999999\\- enable the sandbox mode */";
    ASSERT_TRUE(dump.startsWith("/*M!" + sandbox) || dump.startsWith("/*!" + sandbox)) << dump.left(80).toStdString();
    // Drops the first line but keeps its newline, so prefixing a chosen sandbox line puts the rest
    // of the dump back on its own lines.
    dump = dump.mid(dump.indexOf('\n'));
    // Both variants are tried whatever the installed dump tool wrote, each followed by a space
    // before the kept newline.
    for (const QByteArray &first : {"/*M!" + sandbox + " ", "/*!" + sandbox + " "}) {
        SCOPED_TRACE(first.toStdString());
        // The same file name is rewritten on each pass, so each pass restores only its own
        // variant.
        const QString script = WriteTestFile(dir, QStringLiteral("sandbox.sql"), first + dump);
        TScratchDatabase target(QStringLiteral("sandboxdst"));
        const TRestoreRun run = RestoreInto(target, script);
        EXPECT_TRUE(run.Result) << run.Errors.join(QLatin1Char('\n')).toStdString();
        TScratchDatabase stock(QStringLiteral("sandboxstock"));
        ASSERT_EQ(RunMariaDbClient(stock.Name(), script), QString());
        EXPECT_EQ(FirstDifference(Outcome(target), Outcome(stock)), QString());
    }
}
