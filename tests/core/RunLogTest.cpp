#include "TestPrinters.h"

#include "uAppSettings.h"
#include "uConnectionInfo.h"
#include "uRunLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
const QString Secret = QStringLiteral("s3cret-Pa55");

std::unique_ptr<TConnectionInfoItem> Profile()
{
    auto profile = std::make_unique<TConnectionInfoItem>();
    profile->SetConnectionName(QStringLiteral("Shop"));
    profile->SetSQL_HostName(QStringLiteral("db.example"));
    profile->SetSQL_Port(QStringLiteral("3307"));
    profile->SetSQL_Login(QStringLiteral("admin"));
    profile->SetSQL_Passw(Secret);
    profile->SetSQL_DBName(QStringLiteral("shop"));
    return profile;
}

QString ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class TRunLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        qputenv("XDG_STATE_HOME", Home.filePath(QStringLiteral("state")).toUtf8());
        Settings = std::make_unique<TAppSettings>(Home.filePath(QStringLiteral("settings")));
        Settings->SetEnableLog(true);
        Settings->SetLogFolder(Home.filePath(QStringLiteral("logs")));
    }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    QString TodaysLog(const QString &AFolder) const { return ReadAll(RunLogFileName(AFolder, QDate::currentDate())); }

    QTemporaryDir Home;
    std::unique_ptr<TAppSettings> Settings;
};
} // namespace

TEST_F(TRunLogTest, EachRunAppendsOneBlockThatSaysHowItEnded)
{
    struct TCase
    {
        TRunOutcome Outcome;
        QStringList Errors;
        QString OutcomeLine;
    };
    const TCase cases[] = {
        {TRunOutcome::Succeeded, {}, QStringLiteral("Outcome: succeeded\n")},
        {TRunOutcome::Failed, {QStringLiteral("Table 'shop.x' doesn't exist")}, QStringLiteral("Outcome: failed\n")},
        {TRunOutcome::Canceled, {}, QStringLiteral("Outcome: cancelled\n")},
    };
    const std::unique_ptr<TConnectionInfoItem> profile = Profile();
    for (const TCase &c : cases) {
        TRunRecord record(QStringLiteral("vaultrix-cli"), QStringLiteral("backup"), profile.get(),
                          QStringLiteral("/tmp/x.sql"));
        TRunDetail detail;
        detail.Table = QStringLiteral("orders");
        detail.Rows = 1024;
        detail.TotalRows = 1024;
        detail.Bytes = 5000;
        record.Take(detail);
        detail.Rows = 1500;
        detail.TotalRows = 1500;
        record.Take(detail);
        detail.Table = QStringLiteral("customers");
        detail.Rows = 0;
        record.Take(detail);
        record.Finish(c.Outcome, c.Errors, QString());
        EXPECT_EQ(AppendRunLog(*Settings, record), QString());
        const QString block = record.Block();
        for (const QString &line :
             {QStringLiteral("Program: vaultrix-cli\n"), QStringLiteral("Profile: Shop\n"),
              QStringLiteral("Server: db.example\n"), QStringLiteral("Port: 3307\n"),
              QStringLiteral("Database: shop\n"), QStringLiteral("File: /tmp/x.sql\n"),
              QStringLiteral("Tables: 2\n  orders: 1500 rows\n  customers: 0 rows\n"),
              QStringLiteral("Total rows: 1500\n"), QStringLiteral("Bytes: 5000\n"),
              QStringLiteral("Errors: ") + QString::number(c.Errors.size()) + QLatin1Char('\n'), c.OutcomeLine})
            EXPECT_TRUE(block.contains(line)) << line.toStdString() << " in\n" << block.toStdString();
        for (const QString &error : c.Errors)
            EXPECT_TRUE(block.contains(QStringLiteral("  ") + error + QLatin1Char('\n')));
        EXPECT_TRUE(block.contains(QStringLiteral("\nStart: "))) << block.toStdString();
        EXPECT_TRUE(block.contains(QStringLiteral("\nEnd: ")));
    }
    const QString log = TodaysLog(Settings->LogFolder());
    EXPECT_EQ(log.count(QStringLiteral("=== backup ")), 3);
    EXPECT_LT(log.indexOf(QStringLiteral("Outcome: succeeded")), log.indexOf(QStringLiteral("Outcome: cancelled")));
    EXPECT_FALSE(log.contains(Secret));
    EXPECT_FALSE(log.contains(QStringLiteral("admin"))) << "the login stays out too";
    EXPECT_EQ(QFile(RunLogFileName(Settings->LogFolder(), QDate::currentDate())).permissions() & 0x0077, 0);
}

TEST_F(TRunLogTest, NothingIsWrittenWhenTheLogIsOff)
{
    Settings->SetEnableLog(false);
    TRunRecord record(QStringLiteral("vaultrix"), QStringLiteral("restore"), nullptr, QStringLiteral("in.sql"));
    record.Finish(TRunOutcome::Succeeded, {}, QString());
    EXPECT_EQ(AppendRunLog(*Settings, record), QString());
    EXPECT_FALSE(QDir(Settings->LogFolder()).exists());
}

TEST_F(TRunLogTest, OldFilesGoAndOthersStay)
{
    const QString folder = Settings->LogFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDate today = QDate::currentDate();
    const QStringList names = {RunLogFileName(folder, today.addDays(-8)), RunLogFileName(folder, today.addDays(-7)),
                               RunLogFileName(folder, today), folder + QStringLiteral("/vaultrix-notes.log"),
                               folder + QStringLiteral("/other-2001-01-01.log")};
    for (const QString &name : names) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    Settings->SetDeleteOldLogFiles(true);
    Settings->SetDeleteOldLogFilesDays(7);
    CleanRunLogs(*Settings);
    QStringList left;
    for (const QString &name : names)
        if (QFile::exists(name))
            left << QFileInfo(name).fileName();
    EXPECT_EQ(left, (QStringList{QFileInfo(names.at(1)).fileName(), QFileInfo(names.at(2)).fileName(),
                                 QStringLiteral("vaultrix-notes.log"), QStringLiteral("other-2001-01-01.log")}));

    Settings->SetDeleteOldLogFiles(false);
    Settings->SetDeleteOldLogFilesDays(0);
    CleanRunLogs(*Settings);
    EXPECT_TRUE(QFile::exists(names.at(1)));
}

// A folder that cannot be written sends the block to the fallback; when that fails too the run is
// told once, and only once.
TEST_F(TRunLogTest, AnUnwritableFolderFallsBackAndAFailureIsToldOnce)
{
    QFile blocker(Home.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings->SetLogFolder(blocker.fileName() + QStringLiteral("/logs"));
    TRunRecord record(QStringLiteral("vaultrix"), QStringLiteral("restore"), Profile().get(), QStringLiteral("in.sql"));
    record.Finish(TRunOutcome::Succeeded, {}, QString());
    EXPECT_EQ(AppendRunLog(*Settings, record), QString());
    EXPECT_EQ(FallbackLogFolder(), Home.filePath(QStringLiteral("state/Vaultrix/Logs")));
    EXPECT_TRUE(TodaysLog(FallbackLogFolder()).contains(QStringLiteral("Program: vaultrix\n")));

    qputenv("XDG_STATE_HOME", (blocker.fileName() + QStringLiteral("/state")).toUtf8());
    const QString first = AppendRunLog(*Settings, record);
    EXPECT_TRUE(first.startsWith(QStringLiteral("The run log could not be written"))) << first.toStdString();
    EXPECT_EQ(AppendRunLog(*Settings, record), QString());
}
