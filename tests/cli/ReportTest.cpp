#include "TestPrinters.h"

#include "uReport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
struct TReportCase
{
    const char *Name;
    bool WasCanceled;
    bool WasError;
    QStringList ErrorList;
    TRunOutcome Outcome;
    QStringList BackupLines; // with the file placeholder "FILE"
    QStringList RestoreLines;
};

const QStringList ThreeErrors = {QStringLiteral("a in procedure X"), QStringLiteral("b"), QStringLiteral(" c ")};

const TReportCase ReportCases[] = {
    {"Success",
     false,
     false,
     {},
     TRunOutcome::Succeeded,
     {QStringLiteral(" Backup was created to FILE (2048 bytes)."), QStringLiteral(" 1 tables were backuped.")},
     {QStringLiteral(" Database was restored successfully.")}},
    {"Errors", false, true, ThreeErrors, TRunOutcome::Failed,
     QStringList{QStringLiteral(" Error list during creating backup:")} + ThreeErrors,
     QStringList{QStringLiteral(" Error list during restoring script:")} + ThreeErrors},
    {"CancelWinsOverErrors",
     true,
     true,
     ThreeErrors,
     TRunOutcome::Canceled,
     {QStringLiteral("Backup process was canceled by user")},
     {QStringLiteral(" Restore process was canceled by user")}},
};

void PrintTo(const TReportCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

class TReportTest : public ::testing::TestWithParam<TReportCase>
{
};
} // namespace

TEST_P(TReportTest, GivesTheResultPageLines)
{
    const TReportCase &c = GetParam();
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("x %1.sql"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();

    const TRunReport backup = BackupReport(c.WasCanceled, c.WasError, c.ErrorList, fileName, 1);
    EXPECT_EQ(backup.Outcome, c.Outcome);
    QStringList expected = c.BackupLines;
    expected.replaceInStrings(QStringLiteral("FILE"), fileName);
    EXPECT_EQ(backup.Lines, expected);

    const TRunReport restore = RestoreReport(c.WasCanceled, c.WasError, c.ErrorList);
    EXPECT_EQ(restore.Outcome, c.Outcome);
    EXPECT_EQ(restore.Lines, c.RestoreLines);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, TReportTest, ::testing::ValuesIn(ReportCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(TGetFileSizeTest, IsMinusOneForNoFileAndZeroForAnEmptyOne)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.sql"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(GetFileSize(empty), 0);
    EXPECT_EQ(GetFileSize(dir.filePath(QStringLiteral("missing.sql"))), -1);

    const TRunReport report = BackupReport(false, false, {}, dir.filePath(QStringLiteral("missing.sql")), 12);
    EXPECT_EQ(report.Lines.value(0), QStringLiteral(" Backup was created to ") +
                                         dir.filePath(QStringLiteral("missing.sql")) + QStringLiteral(" (-1 bytes)."));
    EXPECT_EQ(report.Lines.value(1), QStringLiteral(" 12 tables were backuped."));
    EXPECT_EQ(report.Lines.size(), 2);
}

// The routines line comes only when routines and events were asked for, and only after a success.
TEST(TReportTest, RoutinesLineFollowsTheTablesLineWhenAskedFor)
{
    const TRunReport asked = BackupReport(false, false, {}, QStringLiteral("x.sql"), 2, 3);
    EXPECT_EQ(asked.Lines.mid(1), QStringList({QStringLiteral(" 2 tables were backuped."),
                                               QStringLiteral(" 3 stored routines and events were backed up.")}));
    EXPECT_EQ(BackupReport(false, false, {}, QStringLiteral("x.sql"), 2, 0).Lines.value(2),
              QStringLiteral(" 0 stored routines and events were backed up."));
    EXPECT_EQ(BackupReport(false, true, {QStringLiteral("e")}, QStringLiteral("x.sql"), 2, 3).Lines,
              QStringList({QStringLiteral(" Error list during creating backup:"), QStringLiteral("e")}));
    EXPECT_EQ(BackupReport(true, false, {}, QStringLiteral("x.sql"), 2, 3).Lines.size(), 1);
}
