#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <gtest/gtest.h>

namespace {
// A login of the test's own with every privilege on one database and none beyond it: no SUPER,
// no SET USER, as on a managed server. Dropped again when the object goes.
class TPlainLogin
{
  public:
    explicit TPlainLogin(TScratchDatabase &ADatabase) : FDatabase(ADatabase)
    {
        FUser = QStringLiteral("plain_") + ADatabase.Name().right(20);
        ADatabase.Exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY 'plain-pw'").arg(FUser));
        ADatabase.Exec(QStringLiteral("GRANT ALL ON %1.* TO '%2'@'%'").arg(QuoteIdentifier(ADatabase.Name()), FUser));
    }
    ~TPlainLogin()
    {
        try {
            FDatabase.Exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(FUser));
        } catch (const std::exception &) {
        }
    }
    TPlainLogin(const TPlainLogin &) = delete;
    TPlainLogin &operator=(const TPlainLogin &) = delete;

    const QString &User() const { return FUser; }
    std::unique_ptr<TConnectionInfoItem> MakeProfile() const
    {
        auto profile = FDatabase.MakeProfile();
        profile->SetSQL_Login(FUser);
        profile->SetSQL_Passw(QStringLiteral("plain-pw"));
        return profile;
    }

  private:
    TScratchDatabase &FDatabase;
    QString FUser;
};

TRestoreRun RestoreAs(const TPlainLogin &ALogin, const QString &AScript, TDefinerPolicy APolicy)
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
    TPlainLogin login(db);

    // Kept, the definer is an account the login may not act for: nothing runs.
    const TRestoreRun kept = RestoreAs(login, script, TDefinerPolicy::Keep);
    EXPECT_FALSE(kept.Result);
    ASSERT_EQ(kept.Errors.size(), 1) << kept.Errors.join(QLatin1Char('\n')).toStdString();
    for (const char *part : {"4 objects the script creates have DEFINER `root`@`localhost`",
                             "neither SUPER nor SET USER", "Nothing was run", "\"login\"", "\"none\""})
        EXPECT_TRUE(kept.Errors[0].contains(QLatin1String(part))) << kept.Errors[0].toStdString();
    EXPECT_EQ(kept.LineReached, 0);
    EXPECT_EQ(db.Rows(QStringLiteral("SHOW TABLES")), QString());

    const TRestoreRun run = RestoreAs(login, script, TDefinerPolicy::Login);
    EXPECT_TRUE(run.Result) << run.Errors.join(QLatin1Char('\n')).toStdString();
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
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT COLUMN_NAME, COLLATION_NAME, EXTRA FROM information_schema.COLUMNS "
                                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'customers' ORDER BY "
                                     "ORDINAL_POSITION")),
              QStringLiteral(
                  "id\t\\N\tauto_increment\nname\tutf8mb4_uca1400_nopad_ai_ci\t\nemail\tutf8mb4_uca1400_nopad_as_cs\t\n"
                  "note\tutf8mb4_uca1400_nopad_ai_ci\t\ninternal_code\tutf8mb4_uca1400_nopad_ai_ci\tINVISIBLE"));
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT IGNORED FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                     "DATABASE() AND INDEX_NAME = 'name_idx'")),
              QStringLiteral("YES"));
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT GROUP_CONCAT(CONSTRAINT_NAME ORDER BY CONSTRAINT_NAME) FROM "
                                     "information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE()")),
              QStringLiteral("orders_chk_1"));
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT DEFINER FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() "
                                     "UNION ALL SELECT DEFINER FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = "
                                     "DATABASE() UNION ALL SELECT DEFINER FROM information_schema.TRIGGERS WHERE "
                                     "TRIGGER_SCHEMA = DATABASE()")),
              QStringList(4, login.User() + QStringLiteral("@%")).join(QLatin1Char('\n')));

    // Every object works when the login uses it: no error 1449.
    TMySqlConnection plain;
    TMySqlConnectOptions options = TestServerOptions(db.Name());
    options.Login = login.User();
    options.Password = QStringLiteral("plain-pw");
    plain.Open(options);
    plain.Execute(QStringLiteral("CALL add_order(3, 2, 1.25)"));
    TMySqlQuery query(&plain);
    query.Open(QStringLiteral("SELECT GROUP_CONCAT(note ORDER BY id SEPARATOR '|'), greeting('Ana'), "
                              "(SELECT GROUP_CONCAT(CONCAT(name, '=', total) ORDER BY name) FROM order_totals) "
                              "FROM audit"));
    EXPECT_EQ(query.AsString(0), QStringLiteral("order 1|order 4"));
    EXPECT_EQ(query.AsString(1), QStringLiteral("Hello, Ana; utf8mb4_0900_ai_ci stays"));
    EXPECT_EQ(query.AsString(2), QStringLiteral("Ana=271.00,Björn=16.00,Zoë 😀=2.50"));
}
