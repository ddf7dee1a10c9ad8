/*
 * Checks the first pass of a restore, which reads a script and reports what the restore would
 * change without running it. For each case the restorer is given the scratch database and a
 * definer policy. The result of Preview is compared in three ways: its paragraph from
 * DescribePreview once the placeholders are filled, its statement count and its script fault. The
 * catalogue must then still show nothing created. Each test sets the shared connection worker's
 * info from a scratch profile first and clears it at the end.
 */
#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"
#include "uUtils.h"

#include <gtest/gtest.h>

namespace {
// One preview to run: the script, the definer policy set before Preview, and what the paragraph,
// statement count and fault must come out as.
struct TPreviewCase
{
    const char *Name;
    // The script's text, or a file of tests/support when it starts with "@".
    QByteArray Script;
    TDefinerPolicy Policy;
    // The statements Preview counts; in "cut short" only the finished first statement counts, and
    // the unfinished second shows up in Fault instead.
    qint64 Statements;
    // The paragraph: {db} stands for the database restored into, {login} for the login.
    QString Findings;
    // The expected ScriptFault text, empty in every case but "cut short".
    QString Fault;
};

// The paragraph's tail shared by both mysqldump 8.0 cases, appended after their DEFINER sentence
// so the two differ only in what happens to the definer.
const QString MySql80Dialect = QStringLiteral(
    "Collations the server lacks would be mapped: utf8mb4_0900_ai_ci to utf8mb4_uca1400_nopad_ai_ci (8 statements) "
    "and utf8mb4_0900_as_cs to utf8mb4_uca1400_nopad_as_cs (1 statement). MySQL-only clauses and statements would "
    "be left out: CHECK constraint marked NOT ENFORCED, SET @@GLOBAL.GTID_PURGED. MySQL-only clauses would be "
    "turned into MariaDB's form: /*!80023 INVISIBLE */ became INVISIBLE, an invisible index became IGNORED.");

// An empty Findings means DescribePreview must return an empty string, as for a script that needs
// no change.
const TPreviewCase PreviewCases[] = {
    {"nothing to say", "CREATE TABLE t (a int);\nINSERT INTO t VALUES (1),(2);\n", TDefinerPolicy::Keep, 2, {}, {}},
    {"its own database is skipped",
     "CREATE DATABASE IF NOT EXISTS `src`;\nUSE `src`;\nCREATE TABLE t (a int);\n",
     TDefinerPolicy::Keep,
     3,
     QStringLiteral("The script's CREATE DATABASE `src` (line 1) and USE `src` (line 2) would be skipped: "
                    "everything goes into `{db}`."),
     {}},
    {"another database stops it",
     "CREATE TABLE t (a int);\nINSERT INTO t VALUES (1);\nINSERT INTO other_db.t\nVALUES (1);\nUSE x;\n",
     TDefinerPolicy::Keep,
     4,
     QStringLiteral("Line 4 writes into the database `other_db`, so the restore would stop before it."),
     {}},
    {"definer becomes the login",
     "CREATE DEFINER=`someone`@`localhost` VIEW v AS SELECT 1;\n"
     "CREATE DEFINER='someone'@'localhost' PROCEDURE p() SELECT 1;\n",
     TDefinerPolicy::Login,
     2,
     QStringLiteral("DEFINER `someone`@`localhost` (2 objects) would become {login}."),
     {}},
    {"definer left out",
     "CREATE DEFINER=`someone`@`%` VIEW v AS SELECT 1;\n",
     TDefinerPolicy::None,
     1,
     QStringLiteral("DEFINER `someone`@`%` (1 object) would be left out, so the objects run as {login}."),
     {}},
    {"definer kept for an account the server lacks",
     "CREATE DEFINER=`nobody_here`@`localhost` VIEW v AS SELECT 1;\n",
     TDefinerPolicy::Keep,
     1,
     QStringLiteral("DEFINER `nobody_here`@`localhost` (1 object) would be kept as written, but nothing would run: "
                    "1 object the script creates has DEFINER `nobody_here`@`localhost`, which the server has no "
                    "account for: the objects could not be used (error 1449)."),
     {}},
    {"mysqldump 8.0, definer kept",
     "@dumps/mysqldump-8.0.sql",
     TDefinerPolicy::Keep,
     110,
     QStringLiteral("DEFINER `root`@`localhost` (4 objects) would be kept as written. ") + MySql80Dialect,
     {}},
    {"mysqldump 8.0, definer the login",
     "@dumps/mysqldump-8.0.sql",
     TDefinerPolicy::Login,
     110,
     QStringLiteral("DEFINER `root`@`localhost` (4 objects) would become {login}. ") + MySql80Dialect,
     {}},
    {"cut short",
     "CREATE TABLE t (a int);\nINSERT INTO t VALUES ('1",
     TDefinerPolicy::Keep,
     1,
     {},
     QStringLiteral("The script ends inside an unfinished statement that starts at line 2.")},
};
} // namespace

// The first pass names what the restore would do otherwise than the script says, and runs nothing.
TEST(TRestorePreviewTest, NamesWhatTheRestoreWouldChange)
{
    QTemporaryDir dir;
    TScratchDatabase db(QStringLiteral("preview"));
    auto profile = db.MakeProfile();
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    GetConnectionWorker()->GetConnectionParameters();
    // A fresh restorer per case, so the database and definer policy of one case cannot carry into
    // the next.
    for (const TPreviewCase &c : PreviewCases) {
        SCOPED_TRACE(c.Name);
        // A leading "@" names a file under tests/support by the rest of the text; otherwise the
        // text goes into script.sql, overwritten by each case.
        const QString file = c.Script.startsWith('@') ? SupportFile(QString::fromUtf8(c.Script.mid(1)))
                                                      : WriteTestFile(dir, QStringLiteral("script.sql"), c.Script);
        TRestorer restorer(GetConnectionWorker());
        restorer.SetDatabase(db.Name());
        restorer.SetDefinerPolicy(c.Policy);
        const TRestorePreview preview = restorer.Preview(file);
        // The login placeholder is filled from the preview's own login, so the expected text holds
        // whatever account the test server connects as.
        QString expected = c.Findings;
        expected.replace(QStringLiteral("{db}"), db.Name())
            .replace(QStringLiteral("{login}"), AccountText(preview.LoginUser, preview.LoginHost));
        EXPECT_EQ(DescribePreview(preview), expected);
        EXPECT_EQ(preview.Statements, c.Statements);
        EXPECT_EQ(preview.ScriptFault, c.Fault);
        EXPECT_FALSE(preview.Canceled);
        // The scripts create tables, a view and a procedure, so empty catalogue results show that
        // Preview ran none of them.
        EXPECT_EQ(db.Rows(QStringLiteral("SHOW FULL TABLES")), QString());
        EXPECT_EQ(db.Rows(QStringLiteral("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE "
                                         "ROUTINE_SCHEMA = DATABASE()")),
                  QString());
    }
    // After every case none of these three databases exists, though scripts name src and other_db.
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME IN "
                                     "('src', 'other_db', 'shop')")),
              QStringLiteral("0"));
    // Closing the connection and clearing the info leaves the shared worker empty for the next
    // test.
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
}

// A database still to be created is named, not made, and a missing file is said as such.
TEST(TRestorePreviewTest, CreatesNothingAndSaysWhenTheFileIsMissing)
{
    QTemporaryDir dir;
    TScratchDatabase db(QStringLiteral("preview_new"));
    auto profile = db.MakeProfile();
    // An empty database name lets the worker connect without the target, which does not exist yet.
    profile->SetSQL_DBName(QString());
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    GetConnectionWorker()->ConnectToServer();
    const QString target = db.Name() + QStringLiteral("_none");
    TRestorer restorer(GetConnectionWorker());
    restorer.SetDatabase(target);
    // The script's USE is reported as skipped in favour of the target, even though the target is
    // not there yet.
    const TRestorePreview preview =
        restorer.Preview(WriteTestFile(dir, QStringLiteral("s.sql"), "USE `elsewhere`;\nCREATE TABLE t (a int);\n"));
    EXPECT_EQ(DescribePreview(preview),
              QStringLiteral("The script's USE `elsewhere` (line 1) would be skipped: everything goes into `%1`.")
                  .arg(target));
    EXPECT_EQ(
        db.Rows(
            QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'").arg(target)),
        QStringLiteral("0"));
    // Preview must throw for a file that is not there; returning normally counts as a failure.
    try {
        restorer.Preview(dir.filePath(QStringLiteral("missing.sql")));
        ADD_FAILURE() << "a missing file was read";
    } catch (const std::exception &error) {
        // The message must name the full path of the missing file.
        EXPECT_EQ(
            ErrorMessage(error),
            QStringLiteral("There is no file [%1]: check the name.").arg(dir.filePath(QStringLiteral("missing.sql"))));
    }
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
}
