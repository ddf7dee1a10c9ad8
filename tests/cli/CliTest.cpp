/*
 * Tests the command line where no backup or restore runs: refused arguments, help texts and the
 * profiles commands. Each entry of UsageCases runs as its own parameterized test, which expects
 * exit status 2, an empty standard output and a given part of the error text. The profiles tests
 * add, list and remove profiles in the test's own, initially empty settings folder. They then read
 * that folder back through TAppSettings, so that what the command stored is checked as the window
 * will read it.
 */
#include "CliSupport.h"
#include "TestServer.h"

#include "uAppSettings.h"

namespace {
using TProfilesTest = TCliTest;

// One argument list that must be refused, with a part of the error text it must produce; a part
// keeps each case to the point it tests.
struct TUsageCase
{
    QStringList Arguments;
    const char *Message; // a part of the error text
};

// An empty Arguments runs the program with no arguments at all. The --profile p cases expect
// errors about other options although no profile p exists in the test's empty settings, so those
// options are checked before the profile is looked up. 70000 lies above the highest TCP port,
// 65535.
const TUsageCase UsageCases[] = {
    {{}, "Usage: vaultrix-cli COMMAND"},
    {{QStringLiteral("frob")}, "unknown command \"frob\""},
    {{QStringLiteral("backup")}, "say which database"},
    {{QStringLiteral("backup"), QStringLiteral("--bogus")}, "Unknown option 'bogus'"},
    {{QStringLiteral("backup"), QStringLiteral("--profile")}, "Missing value after '--profile'"},
    {{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("--host"),
      QStringLiteral("h")},
     "cannot be combined"},
    {{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("nobody")}, "no profile named \"nobody\""},
    {{QStringLiteral("backup"), QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--user"),
      QStringLiteral("u")},
     "--database is missing"},
    {{QStringLiteral("backup"), QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--user"),
      QStringLiteral("u"), QStringLiteral("--database"), QStringLiteral("d"), QStringLiteral("--port"),
      QStringLiteral("70000")},
     "70000"},
    {{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("--tables"),
      QStringLiteral(" , ")},
     "--tables names no table"},
    {{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("--table"), QString()},
     "--table names no table"},
    // A file name is taken as written: blanks around it are refused, not trimmed.
    {{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("--output"),
      QStringLiteral(" x.sql ")},
     "--output: the file name [ x.sql ] begins with a blank and ends with a blank. A file name is taken as written: "
     "remove them."},
    {{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("--output"),
      QStringLiteral("x.sql\n")},
     "--output: the file name [x.sql\\n] ends with a line break. A file name is taken as written: remove it."},
    {{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("extra")},
     "unexpected argument \"extra\""},
    {{QStringLiteral("restore"), QStringLiteral("--profile"), QStringLiteral("p")}, "the script FILE is missing"},
    {{QStringLiteral("restore"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("a.sql"),
      QStringLiteral("b.sql")},
     "one script FILE only"},
    {{QStringLiteral("restore"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("--connections"),
      QStringLiteral("9"), QStringLiteral("a.sql")},
     "--connections takes a number from 1 to 8, not \"9\""},
    {{QStringLiteral("restore"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("--connections"),
      QStringLiteral("two"), QStringLiteral("a.sql")},
     "--connections takes a number from 1 to 8, not \"two\""},
    {{QStringLiteral("restore"), QStringLiteral("--profile"), QStringLiteral("p"), QStringLiteral("--definer"),
      QStringLiteral("root"), QStringLiteral("a.sql")},
     "--definer takes keep, login or none, not \"root\""},
    {{QStringLiteral("profiles"), QStringLiteral("frob")}, "unknown profiles command \"frob\""},
    {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("n")},
     "--host is missing"},
    // A password is never an argument.
    {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--password"), QStringLiteral("x")},
     "Unknown option 'password'"},
    {{QStringLiteral("profiles"), QStringLiteral("remove")}, "say which one profile"},
    {{QStringLiteral("profiles"), QStringLiteral("remove"), QStringLiteral("nobody")}, "no profile named \"nobody\""},
};

// gtest calls this to print a parameter in a failure message; the case then shows as its arguments
// in brackets, e.g. [backup --bogus].
void PrintTo(const TUsageCase &ACase, std::ostream *AOut)
{
    *AOut << '[' << ACase.Arguments.join(QLatin1Char(' ')).toStdString() << ']';
}

class TUsageTest : public TCliTest, public ::testing::WithParamInterface<TUsageCase>
{
};
} // namespace

// Every refused case must end with status 2 and write its whole message to standard error.
TEST_P(TUsageTest, EndsWithStatusTwoAndSaysWhy)
{
    const TCliResult result = Run(GetParam().Arguments);
    EXPECT_EQ(result.Code, 2);
    EXPECT_TRUE(result.Out.isEmpty()) << result.Out.toStdString();
    EXPECT_TRUE(result.Err.contains(QString::fromUtf8(GetParam().Message))) << result.Err.toStdString();
}

// Runs EndsWithStatusTwoAndSaysWhy once for each entry of UsageCases.
INSTANTIATE_TEST_SUITE_P(Arguments, TUsageTest, ::testing::ValuesIn(UsageCases));

TEST_F(TCliTest, HelpOfEachCommandSaysWhatItNeeds)
{
    // Each case pairs arguments with phrases the help must contain; --help, -h and help COMMAND
    // are all tried, on the top level and on subcommands.
    const QList<QPair<QStringList, QStringList>> cases = {
        {{QStringLiteral("--help")}, {QStringLiteral("profiles add"), QStringLiteral("VAULTRIX_SETTINGS_DIR")}},
        {{QStringLiteral("help"), QStringLiteral("backup")},
         {QStringLiteral("--tables"), QStringLiteral("--table NAME")}},
        {{QStringLiteral("backup"), QStringLiteral("--help")},
         {QStringLiteral("--tables"), QStringLiteral("--output"), QStringLiteral("--skip-routines"),
          QStringLiteral("MYSQL_PWD"), QStringLiteral("Ctrl-C"), QStringLiteral("Quillmark Backups")}},
        {{QStringLiteral("restore"), QStringLiteral("-h")},
         {QStringLiteral("FILE"), QStringLiteral("MYSQL_PWD"), QStringLiteral("Ctrl-C")}},
        {{QStringLiteral("profiles"), QStringLiteral("--help")}, {QStringLiteral("never the\npassword")}},
        {{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--help")}, {QStringLiteral("--name")}},
        {{QStringLiteral("profiles"), QStringLiteral("remove"), QStringLiteral("--help")}, {QStringLiteral("remove")}},
    };
    for (const auto &[arguments, phrases] : cases) {
        const TCliResult result = Run(arguments);
        EXPECT_EQ(result.Code, 0) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(result.Err.isEmpty());
        // Besides its own phrases, every help text must also contain Usage: and Exit status.
        for (const QString &phrase : phrases + QStringList{QStringLiteral("Usage:"), QStringLiteral("Exit status")})
            EXPECT_TRUE(result.Out.contains(phrase)) << phrase.toStdString() << " in\n" << result.Out.toStdString();
    }
}

TEST_F(TProfilesTest, AddListAndRemoveInTheWindowsSettingsFiles)
{
    const TTestServer &server = TTestServer::Get();
    // The settings folder has not been created yet, so listing must also succeed when no profile
    // file exists.
    EXPECT_EQ(Run({QStringLiteral("profiles")}).Code, 0);

    TCliResult result = RunWithPassword(
        server.Password,
        {QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Kasse Süd"),
         QStringLiteral("--host"), QStringLiteral("db.example"), QStringLiteral("--port"), QStringLiteral("3307"),
         QStringLiteral("--user"), QStringLiteral("shop"), QStringLiteral("--database"), QStringLiteral("kasse")});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    // Without MYSQL_PWD the password is the first line of standard input.
    result = Run({QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Lager"),
                  QStringLiteral("--host"), QStringLiteral("localhost"), QStringLiteral("--user"),
                  QStringLiteral("root"), QStringLiteral("--database"), QStringLiteral("lager")},
                 WrongPassword + QStringLiteral("\nrest"));
    // Only the first line is the password: the check of Items(1) below shows that rest was not
    // stored with it.
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    // A second profile named Lager is refused with status 2, and the error names the one already
    // stored.
    result = Run({QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Lager"),
                  QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--user"), QStringLiteral("u"),
                  QStringLiteral("--database"), QStringLiteral("d")});
    EXPECT_EQ(result.Code, 2);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("A profile named \"Lager\" already exists")))
        << result.Err.toStdString();

    result = Run({QStringLiteral("profiles")});
    EXPECT_EQ(result.Code, 0);
    // Each column is padded to its widest entry plus two spaces: Kasse Süd has nine characters, so
    // NAME takes eleven. A profile added without --port shows an empty PORT.
    EXPECT_EQ(result.Out, QStringLiteral("NAME       SERVER      PORT  DATABASE\n"
                                         "Kasse Süd  db.example  3307  kasse\n"
                                         "Lager      localhost         lager\n"));

    {
        // What the window will read.
        TAppSettings settings(SettingsDir());
        // The two profiles come in the order they were added, so Items(0) is Kasse Süd.
        ASSERT_EQ(settings.ConnectionInfoList()->Count(), 2);
        const TConnectionInfoItem *kasse = settings.ConnectionInfoList()->Items(0);
        // The stored password is the one given through MYSQL_PWD.
        EXPECT_EQ(kasse->SQL_Passw(), server.Password);
        EXPECT_EQ(kasse->SQL_Login(), QStringLiteral("shop"));
        // Adding a profile also gives it an image.
        EXPECT_FALSE(kasse->Image().isNull());
        // Lager's password is WrongPassword alone, without the rest of standard input.
        EXPECT_EQ(settings.ConnectionInfoList()->Items(1)->SQL_Passw(), WrongPassword);
    }

    result = Run({QStringLiteral("profiles"), QStringLiteral("remove"), QStringLiteral("Kasse Süd")});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    // After the removal the columns narrow to what is left: Lager has five characters, so NAME
    // takes seven.
    EXPECT_EQ(Run({QStringLiteral("profiles")}).Out, QStringLiteral("NAME   SERVER     PORT  DATABASE\n"
                                                                    "Lager  localhost        lager\n"));
}

// The window's rule: names that differ only in case or in spaces at either end are one name, and
// a name is one line of text.
TEST_F(TProfilesTest, AddRefusesNamesTheWindowWouldRefuse)
{
    // Each try sets MYSQL_PWD, so only the name decides whether the add succeeds.
    const auto add = [this](const QString &AName) {
        return RunWithPassword(QStringLiteral("pw"),
                               {QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"), AName,
                                QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--user"),
                                QStringLiteral("u"), QStringLiteral("--database"), QStringLiteral("d")});
    };
    ASSERT_EQ(add(QStringLiteral("Shop")).Code, 0);
    // Shop, Shop with a trailing blank and SHOP with a leading blank all count as the stored name,
    // and the error spells it as stored. The first control-character case would print a line that
    // looks like a row of the listing. A name of blanks only is empty once trimmed.
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("shop"), QStringLiteral("A profile named \"Shop\" already exists")},
        {QStringLiteral("Shop "), QStringLiteral("A profile named \"Shop\" already exists")},
        {QStringLiteral(" SHOP"), QStringLiteral("A profile named \"Shop\" already exists")},
        {QStringLiteral("a\nb  h  3306  fake"), QStringLiteral("line break, a tab or another control character")},
        {QStringLiteral("a\tb"), QStringLiteral("line break, a tab or another control character")},
        {QStringLiteral("esc\x1B[2J"), QStringLiteral("line break, a tab or another control character")},
        {QStringLiteral("   "), QStringLiteral("The profile name is empty")},
    };
    for (const auto &[name, message] : cases) {
        const TCliResult result = add(name);
        EXPECT_EQ(result.Code, 2) << name.toStdString();
        EXPECT_TRUE(result.Err.contains(message)) << result.Err.toStdString();
    }
    // Only Shop is listed, so none of the refused names was stored.
    EXPECT_EQ(Run({QStringLiteral("profiles")}).Out, QStringLiteral("NAME  SERVER  PORT  DATABASE\n"
                                                                    "Shop  h             d\n"));
}
