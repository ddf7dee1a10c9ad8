/*
 * Checks the functions that turn a finished backup or restore into result lines and an outcome. A
 * parameterised table covers success, errors and cancel for both kinds of run. Separate tests
 * cover file sizes, the routines line, the note about a kept incomplete file and how it is read
 * back, and number and duration formatting.
 */
#include "TestPrinters.h"

#include "uReport.h"
#include "uRunLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// One row of the parameter table. The backup and the restore share the same flags and error list
// but expect different lines.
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

// The leading and trailing spaces of " c " must reach the report unchanged.
const QStringList ThreeErrors = {QStringLiteral("a in procedure X"), QStringLiteral("b"), QStringLiteral(" c ")};

// When both the cancel and the error flag are set, the outcome is Canceled, and the error list is
// not shown.
const TReportCase ReportCases[] = {
    {"Success",
     false,
     false,
     {},
     TRunOutcome::Succeeded,
     {QStringLiteral(" Backup was created to FILE (2,048 bytes)."), QStringLiteral(" 1 tables were backuped.")},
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

// Lets gtest print a case by its name instead of its raw bytes.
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
    // The name holds a space and a literal "%1", which checks that the file name is inserted as it
    // is and not treated as a format argument.
    const QString fileName = dir.filePath(QStringLiteral("x %1.sql"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 2048 bytes are expected as "2,048 bytes" in the first backup line.
    file.write(QByteArray(2048, 'x'));
    file.close();

    const TRunReport backup = BackupReport(c.WasCanceled, c.WasError, c.ErrorList, fileName, 1);
    EXPECT_EQ(backup.Outcome, c.Outcome);
    QStringList expected = c.BackupLines;
    // The FILE placeholder is replaced only now, because the temporary folder's path is known only
    // at run time.
    expected.replaceInStrings(QStringLiteral("FILE"), fileName);
    EXPECT_EQ(backup.Lines, expected);

    // The restore report takes no file name or table count.
    const TRunReport restore = RestoreReport(c.WasCanceled, c.WasError, c.ErrorList);
    EXPECT_EQ(restore.Outcome, c.Outcome);
    EXPECT_EQ(restore.Lines, c.RestoreLines);
}

// The case names become test names, so they must stay plain identifiers.
INSTANTIATE_TEST_SUITE_P(Outcomes, TReportTest, ::testing::ValuesIn(ReportCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// A missing file and an empty file must give different sizes.
TEST(TGetFileSizeTest, IsMinusOneForNoFileAndZeroForAnEmptyOne)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.sql"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(GetFileSize(empty), 0);
    EXPECT_EQ(GetFileSize(dir.filePath(QStringLiteral("missing.sql"))), -1);

    // A success report is still produced for a file that is gone, and it shows the size as -1.
    const TRunReport report = BackupReport(false, false, {}, dir.filePath(QStringLiteral("missing.sql")), 12);
    EXPECT_EQ(report.Lines.value(0), QStringLiteral(" Backup was created to ") +
                                         dir.filePath(QStringLiteral("missing.sql")) + QStringLiteral(" (-1 bytes)."));
    EXPECT_EQ(report.Lines.value(1), QStringLiteral(" 12 tables were backuped."));
    EXPECT_EQ(report.Lines.size(), 2);
}

// The routines line comes only when routines and events were asked for, and only after a success.
TEST(TReportTest, RoutinesLineFollowsTheTablesLineWhenAskedFor)
{
    // The sixth argument is the routine count. mid(1) skips the file line, which depends on the
    // name.
    const TRunReport asked = BackupReport(false, false, {}, QStringLiteral("x.sql"), 2, 3);
    EXPECT_EQ(asked.Lines.mid(1), QStringList({QStringLiteral(" 2 tables were backuped."),
                                               QStringLiteral(" 3 stored routines and events were backed up.")}));
    // A count of zero still produces the line when the count was passed.
    EXPECT_EQ(BackupReport(false, false, {}, QStringLiteral("x.sql"), 2, 0).Lines.value(2),
              QStringLiteral(" 0 stored routines and events were backed up."));
    // On error, the lines are only the error heading and the errors, with no tables or routines
    // lines.
    EXPECT_EQ(BackupReport(false, true, {QStringLiteral("e")}, QStringLiteral("x.sql"), 2, 3).Lines,
              QStringList({QStringLiteral(" Error list during creating backup:"), QStringLiteral("e")}));
    // A canceled backup gives just the cancel line.
    EXPECT_EQ(BackupReport(true, false, {}, QStringLiteral("x.sql"), 2, 3).Lines.size(), 1);
}

// A stopped backup says where its finished tables went, and speaks of an earlier file only when there
// is one.
TEST(TReportTest, IncompleteNoteNamesAnEarlierFileOnlyWhenThereIsOne)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("b.sql"));
    const QString kept = target + QStringLiteral(".incomplete");
    // The target does not exist yet, so the note speaks only of the kept file.
    const QString fresh = IncompleteNote(kept, target);
    EXPECT_EQ(fresh, QStringLiteral("The tables that were finished are in [") + kept +
                         QStringLiteral("], which is not a complete backup."));
    // Once the target exists, the note also says that it was left untouched.
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(IncompleteNote(kept, target), QStringLiteral("The tables that were finished are in [") + kept +
                                                QStringLiteral("], which is not a complete backup; [") + target +
                                                QStringLiteral("] was left as it was."));
    // Both wordings of the note must let the kept file's name be found again among other lines.
    for (const QString &note : {fresh, IncompleteNote(kept, target)})
        EXPECT_EQ(IncompleteFileOf({QStringLiteral("an error"), note}), kept);
    // Without a note among the lines, no name is found.
    EXPECT_EQ(IncompleteFileOf({QStringLiteral("an error")}), QString());
}

// Counts have their thousands grouped; a run under a second is given in milliseconds.
TEST(TReportTest, NumbersAreGroupedAndShortRunsInMilliseconds)
{
    EXPECT_EQ(BackupReport(false, false, {}, QStringLiteral("x.sql"), 1234).Lines.value(1),
              QStringLiteral(" 1,234 tables were backuped."));
    // The fourth argument is the line the run reached. A canceled restore reports it as its second
    // line, grouped like the counts.
    EXPECT_EQ(RestoreReport(true, false, {}, 1234567).Lines.value(1),
              QStringLiteral(" The database is now partly restored: the run reached line 1,234,567 of the script."));
    // Durations under 1000 ms stay in milliseconds. 1000 ms gives "1.0 s", and 65000 ms gives
    // minutes and zero-padded seconds, "1:05 min".
    const QList<QPair<qint64, QString>> durations = {{0, QStringLiteral("0 ms")},
                                                     {42, QStringLiteral("42 ms")},
                                                     {999, QStringLiteral("999 ms")},
                                                     {1000, QStringLiteral("1.0 s")},
                                                     {65000, QStringLiteral("1:05 min")}};
    for (const auto &[ms, text] : durations)
        EXPECT_EQ(FormatDuration(ms), text) << ms;
}
