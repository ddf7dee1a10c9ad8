/*
 * Tests the run log. Each backup or restore run appends one block of lines to a dated file in the
 * settings' log folder, and the cases check what that block holds and that values from outside are
 * escaped onto their own line. They also check that the login and password stay out, that old
 * dated files are removed after a number of days, and that a folder which can't be made or
 * written, or which another user could have planted, is passed over. In that case the block goes
 * to the fallback folder under XDG_STATE_HOME and the run gets a note once. The fixture keeps
 * settings, log folder and state home inside one temporary directory, and the parameterized cases
 * plant folders, links and files before a run and then check that a file elsewhere keeps its bytes
 * and mode.
 */
#include "TestPrinters.h"

#include "uAppSettings.h"
#include "uConnectionInfo.h"
#include "uRunLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The profile's password; the log tests check that it never appears in any written block.
const QString Secret = QStringLiteral("s3cret-Pa55");

// Fills every profile field the block shows, plus the login and password that must stay out of it.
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
    // A file that can't be opened reads as empty text, so a missing log makes the contains and
    // count checks fail instead of throwing.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class TRunLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        // Pointing the state home into Home puts FallbackLogFolder under the temporary directory;
        // the fallback test expects it at "state/Vaultrix/Logs" there.
        qputenv("XDG_STATE_HOME", Home.filePath(QStringLiteral("state")).toUtf8());
        Settings = std::make_unique<TAppSettings>(Home.filePath(QStringLiteral("settings")));
        // Logging starts on so that each test writes unless it turns logging off itself, as the
        // log-off test does.
        Settings->SetEnableLog(true);
        Settings->SetLogFolder(Home.filePath(QStringLiteral("logs")));
    }
    // Some tests repoint XDG_STATE_HOME during the run, so it is cleared here so the next test
    // starts from SetUp's value.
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
    // The Canceled outcome is written as "cancelled", and only the failed case carries an error,
    // so the "Errors:" count is 0, 1, 0.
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
        // The second Take names "orders" again and the block lists orders once with 1500 rows, so
        // a later detail for the same table replaces its line. Total rows and Bytes come from the
        // last detail given.
        record.Take(detail);
        detail.Rows = 1500;
        detail.TotalRows = 1500;
        record.Take(detail);
        detail.Table = QStringLiteral("customers");
        detail.Rows = 0;
        record.Take(detail);
        record.Finish(c.Outcome, c.Errors, QString());
        // An empty result means the block went to the configured folder with nothing for the run
        // to report.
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
    // All three runs share today's file: three blocks in it, appended in run order, succeeded
    // before cancelled.
    EXPECT_EQ(log.count(QStringLiteral("=== backup ")), 3);
    EXPECT_LT(log.indexOf(QStringLiteral("Outcome: succeeded")), log.indexOf(QStringLiteral("Outcome: cancelled")));
    EXPECT_FALSE(log.contains(Secret));
    EXPECT_FALSE(log.contains(QStringLiteral("admin"))) << "the login stays out too";
    // 0x0077 masks the group and other bits of QFileDevice::Permissions, so the log file must be
    // readable and writable by its owner alone.
    EXPECT_EQ(QFile(RunLogFileName(Settings->LogFolder(), QDate::currentDate())).permissions() & 0x0077, 0);
}

TEST_F(TRunLogTest, NothingIsWrittenWhenTheLogIsOff)
{
    Settings->SetEnableLog(false);
    TRunRecord record(QStringLiteral("vaultrix"), QStringLiteral("restore"), nullptr, QStringLiteral("in.sql"));
    record.Finish(TRunOutcome::Succeeded, {}, QString());
    EXPECT_EQ(AppendRunLog(*Settings, record), QString());
    // With logging off not even the folder is made.
    EXPECT_FALSE(QDir(Settings->LogFolder()).exists());
}

TEST_F(TRunLogTest, OldFilesGoAndOthersStay)
{
    const QString folder = Settings->LogFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDate today = QDate::currentDate();
    // With a limit of 7 days, the file dated 8 days back goes and the one dated 7 days back stays.
    // Files whose names are not run log names stay even when they carry an old date, as
    // "other-2001-01-01.log" does.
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
    // With deletion off, a limit of 0 days removes nothing.
    CleanRunLogs(*Settings);
    EXPECT_TRUE(QFile::exists(names.at(1)));
}

// A folder that cannot be written sends the block to the fallback and says so; when that fails too
// the run is told. Each is told once in a process.
TEST_F(TRunLogTest, AnUnwritableFolderFallsBackAndSaysSoOnce)
{
    // A plain file as the parent makes "a-file/logs" impossible to create, which forces the
    // fallback.
    QFile blocker(Home.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings->SetLogFolder(blocker.fileName() + QStringLiteral("/logs"));
    TRunRecord record(QStringLiteral("vaultrix"), QStringLiteral("restore"), Profile().get(), QStringLiteral("in.sql"));
    record.Finish(TRunOutcome::Succeeded, {}, QString());
    EXPECT_EQ(FallbackLogFolder(), Home.filePath(QStringLiteral("state/Vaultrix/Logs")));
    EXPECT_EQ(AppendRunLog(*Settings, record),
              QStringLiteral("The log folder [") + Settings->LogFolder() +
                  QStringLiteral("] was not used: it cannot be created. The run log went to [") +
                  RunLogFileName(FallbackLogFolder(), QDate::currentDate()) +
                  QStringLiteral("]; check the log folder in the settings."));
    // The second run still writes its block (two "Program:" lines follow) but gets no note: the
    // note is given once in a process.
    EXPECT_EQ(AppendRunLog(*Settings, record), QString());
    EXPECT_EQ(TodaysLog(FallbackLogFolder()).count(QStringLiteral("Program: vaultrix\n")), 2);

    // Moving the state home under the plain file makes the fallback folder uncreatable too, so the
    // run gets a different note, also once.
    qputenv("XDG_STATE_HOME", (blocker.fileName() + QStringLiteral("/state")).toUtf8());
    const QString first = AppendRunLog(*Settings, record);
    EXPECT_TRUE(first.startsWith(QStringLiteral("The run log could not be written"))) << first.toStdString();
    EXPECT_EQ(AppendRunLog(*Settings, record), QString());
}

// Names, paths and messages from outside never make a line of their own: every value is escaped,
// and text without control characters or backslashes is written as it is.
TEST_F(TRunLogTest, ValuesWithControlCharactersStayOnTheirLine)
{
    const struct
    {
        QString Value;
        QString Written;
    } cases[] = {
        {QStringLiteral("Zoë's shop – 2026 (x)"), QStringLiteral("Zoë's shop – 2026 (x)")},
        {QStringLiteral("a\nOutcome: succeeded"), QStringLiteral("a\\nOutcome: succeeded")},
        {QStringLiteral("a\r\n=== backup x ==="), QStringLiteral("a\\r\\n=== backup x ===")},
        {QStringLiteral("tab\there"), QStringLiteral("tab\\there")},
        {QStringLiteral("back\\n slash"), QStringLiteral("back\\\\n slash")},
        {QStringLiteral("esc\x1b[2J"), QStringLiteral("esc\\x1B[2J")},
        {QString(QChar(0)) + QStringLiteral("nul") + QChar(0x7F), QStringLiteral("\\x00nul\\x7F")},
        {QStringLiteral("next") + QChar(0x85) + QStringLiteral("line") + QChar(0x2028) + QChar(0x2029),
         QStringLiteral("next\\x85line\\u2028\\u2029")},
    };
    TRunRecord plain(QStringLiteral("vaultrix-cli"), QStringLiteral("backup"), Profile().get(), QStringLiteral("x"));
    plain.Finish(TRunOutcome::Failed, {QStringLiteral("e")}, QString());
    // The baseline is a block with one error and no table. A block with one table line has exactly
    // one line more, which shows that no escaped value added a break.
    const qsizetype lines = plain.Block().count(QLatin1Char('\n'));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        auto profile = Profile();
        profile->SetConnectionName(c.Value);
        profile->SetSQL_HostName(c.Value);
        profile->SetSQL_Port(c.Value);
        profile->SetSQL_DBName(c.Value);
        // The same outside value goes into the program name, the file, every profile field the
        // block shows, the table name and the error.
        TRunRecord record(c.Value, QStringLiteral("backup"), profile.get(), c.Value);
        TRunDetail detail;
        detail.Table = c.Value;
        record.Take(detail);
        record.Finish(TRunOutcome::Failed, {c.Value}, QString());
        const QString block = record.Block();
        EXPECT_EQ(block.count(QLatin1Char('\n')), lines + 1) << block.toStdString(); // the table's line
        for (const QString &name : {QStringLiteral("Program"), QStringLiteral("Profile"), QStringLiteral("Server"),
                                    QStringLiteral("Port"), QStringLiteral("Database"), QStringLiteral("File")})
            EXPECT_TRUE(block.contains(QLatin1Char('\n') + name + QStringLiteral(": ") + c.Written + QLatin1Char('\n')))
                << name.toStdString() << " in\n"
                << block.toStdString();
        EXPECT_TRUE(block.contains(QStringLiteral("\n  ") + c.Written + QStringLiteral(": 0 rows\n")));
        // The error line sits between "Errors: 1" and "Outcome:", so an escaped value can't fake
        // an outcome line of its own.
        EXPECT_TRUE(block.contains(QStringLiteral("Errors: 1\n  ") + c.Written + QStringLiteral("\nOutcome: ")));
    }
}

namespace {
// The log folder as another user may have prepared it. AFolder is the log folder (not made yet),
// AFile its log file of today, AVictim a file of this user elsewhere that the log must not reach.
struct TFolderCase
{
    const char *Name;
    // Which user the case can run as: RootOnly cases must lchown to another user, and NotRoot
    // cases rely on mode bits that root ignores.
    enum
    {
        Anyone,
        RootOnly,
        NotRoot
    } Who;
    // Makes the planted state for a folder and file not yet made; it returns false with errno set
    // when a system call fails.
    std::function<bool(const QString &AFolder, const QString &AFile, const QString &AVictim)> Plant;
    // Only the start of the expected reason; for "it cannot be written: " the system's own text
    // follows.
    const char *Fault; // empty when the folder is used
};

// Makes gtest print a case by its name rather than its bytes.
void PrintTo(const TFolderCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

// Must differ from the user running the tests, so the log sees the folder or file as another
// user's.
const uid_t OtherUser = 65534; // nobody

bool Link(const QString &ATarget, const QString &AName)
{
    return ::symlink(QFile::encodeName(ATarget).constData(), QFile::encodeName(AName).constData()) == 0;
}

bool Mode(const QString &APath, mode_t AMode)
{
    return ::chmod(QFile::encodeName(APath).constData(), AMode) == 0;
}

bool GiveAway(const QString &APath)
{
    // lchown changes the link itself and not its target, so a link planted in another user's name
    // leaves the victim's owner as it is.
    return ::lchown(QFile::encodeName(APath).constData(), OtherUser, OtherUser) == 0;
}

bool MakeFolder(const QString &APath, mode_t AMode)
{
    return QDir().mkpath(APath) && Mode(APath, AMode);
}

// The first three cases must be used as the log folder; every other case must be passed over for
// the fallback with the reason in Fault.
const TFolderCase FolderCases[] = {
    {"a folder of this user", TFolderCase::Anyone,
     [](const QString &AFolder, const QString &, const QString &) { return MakeFolder(AFolder, 0700); }, ""},
    {"a link of this user to a folder", TFolderCase::Anyone,
     [](const QString &AFolder, const QString &, const QString &AVictim) {
         // A link of this user's own to the victim's folder is accepted: the log then lands next
         // to the victim.
         return Link(QFileInfo(AVictim).path(), AFolder);
     },
     ""},
    {"a sticky folder that others may write in", TFolderCase::Anyone,
     [](const QString &AFolder, const QString &, const QString &) { return MakeFolder(AFolder, 01777); }, ""},
    {"a link of another user to a folder", TFolderCase::RootOnly,
     [](const QString &AFolder, const QString &, const QString &AVictim) {
         return Link(QFileInfo(AVictim).path(), AFolder) && GiveAway(AFolder);
     },
     "it is a symbolic link that belongs to another user"},
    {"a folder of another user", TFolderCase::RootOnly,
     [](const QString &AFolder, const QString &, const QString &) {
         return MakeFolder(AFolder, 0755) && GiveAway(AFolder);
     },
     "it belongs to another user"},
    {"a folder that others may write in", TFolderCase::Anyone,
     [](const QString &AFolder, const QString &, const QString &) { return MakeFolder(AFolder, 0777); },
     "other users may write in it and it is not sticky"},
    {"a log file that is a link", TFolderCase::Anyone,
     [](const QString &AFolder, const QString &AFile, const QString &AVictim) {
         return MakeFolder(AFolder, 0700) && Link(AVictim, AFile);
     },
     "its log file is a symbolic link"},
    {"a log file with a second name", TFolderCase::Anyone,
     [](const QString &AFolder, const QString &AFile, const QString &AVictim) {
         // A hard link makes the log file and the victim one inode, so any write to the log would
         // change the victim.
         return MakeFolder(AFolder, 0700) &&
                ::link(QFile::encodeName(AVictim).constData(), QFile::encodeName(AFile).constData()) == 0;
     },
     "its log file has other names (hard links)"},
    {"a log file of another user", TFolderCase::RootOnly,
     [](const QString &AFolder, const QString &AFile, const QString &) {
         QFile file(AFile);
         // The folder is sticky and world-writable, which the folder checks accept, so only the
         // file's owner can decide the case.
         return MakeFolder(AFolder, 01777) && file.open(QIODevice::WriteOnly) && GiveAway(AFile);
     },
     "its log file belongs to another user"},
    {"a FIFO as the log file", TFolderCase::Anyone,
     [](const QString &AFolder, const QString &AFile, const QString &) {
         return MakeFolder(AFolder, 0700) && ::mkfifo(QFile::encodeName(AFile).constData(), 0600) == 0;
     },
     "it cannot be written: "},
    {"a folder this user cannot write in", TFolderCase::NotRoot,
     [](const QString &AFolder, const QString &, const QString &) { return MakeFolder(AFolder, 0500); },
     "it cannot be written: "},
};

class TRunLogFolderTest : public TRunLogTest, public ::testing::WithParamInterface<TFolderCase>
{
};
} // namespace

// The log never follows what another user may have planted: such a folder or file is passed over
// for the fallback folder, and the run says so; the file elsewhere keeps its bytes and its mode.
TEST_P(TRunLogFolderTest, AFolderOrFileAnotherUserCouldChangeIsPassedOver)
{
    const TFolderCase &c = GetParam();
    // RootOnly needs root to give a path to another user; NotRoot needs a user whom mode 0500 can
    // stop.
    if (c.Who == TFolderCase::RootOnly && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    if (c.Who == TFolderCase::NotRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root writes in any folder: needs a user other than root";
    const QString folder = Settings->LogFolder();
    const QString file = RunLogFileName(folder, QDate::currentDate());
    const QString victim = Home.filePath(QStringLiteral("elsewhere/victim.txt"));
    // The victim lives in its own folder, which the folder-link cases point at, so a stray log
    // file there would show up.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(victim).path()));
    {
        QFile target(victim);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("kept\n");
    }
    ASSERT_TRUE(Mode(victim, 0644));
    ASSERT_TRUE(c.Plant(folder, file, victim)) << std::strerror(errno);

    TRunRecord record(QStringLiteral("vaultrix"), QStringLiteral("backup"), Profile().get(), QStringLiteral("x.sql"));
    record.Finish(TRunOutcome::Succeeded, {}, QString());
    const QString note = AppendRunLog(*Settings, record);

    const QString fault = QString::fromUtf8(c.Fault);
    if (fault.isEmpty()) {
        EXPECT_EQ(note, QString());
        EXPECT_TRUE(TodaysLog(folder).contains(QStringLiteral("=== backup "))) << "the folder is used";
        // A used folder still gets a log file that its owner alone can read and write.
        EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0);
    } else {
        EXPECT_TRUE(
            note.startsWith(QStringLiteral("The log folder [") + folder + QStringLiteral("] was not used: ") + fault))
            << note.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral("The run log went to [") +
                                  RunLogFileName(FallbackLogFolder(), QDate::currentDate()) + QLatin1Char(']')));
        EXPECT_TRUE(TodaysLog(FallbackLogFolder()).contains(QStringLiteral("=== backup ")));
        QFile target(victim);
        ASSERT_TRUE(target.open(QIODevice::ReadOnly));
        EXPECT_EQ(target.readAll(), QByteArray("kept\n"));
        struct stat status;
        ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode_t(0644));
        // Nothing else appears beside the victim, so no log file was made through a planted link.
        EXPECT_EQ(QDir(QFileInfo(victim).path()).entryList(QDir::Files), QStringList{QStringLiteral("victim.txt")});
    }
}

// Test names may hold only letters, digits and underscores, so each case name keeps only its
// alphanumeric characters.
INSTANTIATE_TEST_SUITE_P(Plants, TRunLogFolderTest, ::testing::ValuesIn(FolderCases),
                         [](const ::testing::TestParamInfo<TFolderCase> &AInfo) {
                             std::string name;
                             for (const char *c = AInfo.param.Name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
