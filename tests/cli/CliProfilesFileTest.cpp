/*
 * Checks how vaultrix-cli treats its profiles file, settings.cnf, under stress: several processes
 * adding profiles at once, JSON-shaped files with broken structure, extreme nesting, and the
 * file's location when no settings folder is given. Runs go through the fixture's Environment and
 * SettingsDir, and StoredProfiles reads the result back with TAppSettings. The damaged-file tests
 * write the bytes themselves, run the program, and then compare the kept .damaged copies byte for
 * byte and the warning text line by line.
 */
#include "CliSupport.h"

#include "uAppSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <iostream>
#include <memory>
#include <utility>
#include <vector>

// Fixture that adds only a way to count what actually reached the file.
class TCliProfilesFileTest : public TCliTest
{
  protected:
    // Builds a fresh TAppSettings on each call, so the count reflects what the writers left on
    // disk at that moment.
    int StoredProfiles() const
    {
        TAppSettings settings(SettingsDir());
        return settings.ConnectionInfoList()->Count();
    }
};

// Writers started at the same moment each add their profile to what the others left, or fail saying why.
TEST_F(TCliProfilesFileTest, ConcurrentAddsLoseNothing)
{
    // Five rounds of six writers give 30 adds. Each round starts all six before waiting on any, so
    // they race for the same file.
    constexpr int Rounds = 5;
    constexpr int Writers = 6;
    // Gives every writer its password through the environment, since nothing is written to their
    // standard input.
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("MYSQL_PWD"), QStringLiteral("pw"));
    int added = 0;
    int failed = 0;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < Writers; ++w) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment);
            // Each name pN-M is unique (round 2, writer 4 adds p2-4), so every success must show
            // up as a profile of its own.
            process->start(QStringLiteral(VAULTRIX_CLI_PATH),
                           {QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"),
                            QStringLiteral("p%1-%2").arg(round).arg(w), QStringLiteral("--host"), QStringLiteral("h"),
                            QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--database"),
                            QStringLiteral("d")});
            writers.push_back(std::move(process));
        }
        for (auto &process : writers) {
            // A writer still running after 60 seconds ends the test at once.
            ASSERT_TRUE(process->waitForFinished(60000));
            const QString err = QString::fromUtf8(process->readAllStandardError());
            if (process->exitCode() == 0) {
                ++added;
            } else {
                // A failure is allowed only as exit 1 with a "could not be saved" message. It is
                // printed so that its reason shows in the log.
                ++failed;
                EXPECT_EQ(process->exitCode(), 1);
                EXPECT_TRUE(err.contains(QStringLiteral("could not be saved"))) << err.toStdString();
                std::cout << "[ FAILED WRITER ] " << err.toStdString() << std::endl;
            }
        }
    }
    // Prints the counts for the log. All writers of every round have ended by now, so the stored
    // count is final.
    std::cout << "[ MEASURED ] " << Rounds * Writers << " concurrent adds: " << added << " reported added, " << failed
              << " failed, " << StoredProfiles() << " stored" << std::endl;
    // No lost update: the file holds exactly as many profiles as writers reported added.
    EXPECT_EQ(StoredProfiles(), added);
    // Stricter still: with these numbers every writer is expected to succeed.
    EXPECT_EQ(added, Rounds * Writers) << "the lock waits long enough for every writer here";
}

// A damaged file is named once on standard error and kept byte for byte before the first save over it.
TEST_F(TCliProfilesFileTest, ADamagedFileIsReportedOnceAndKept)
{
    // old is a document left open after one profile. lost is a second item carrying a password, so
    // each case can show whether those bytes survive in the kept copy.
    const QByteArray old = "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"old\"}";
    const QByteArray lost = "\"Connection Info Item\":{\"Connection Name\":\"lost\",\"SQL Passw\":\"pw-lost\"}";
    // Each case joins old and lost differently: with no comma between the items, after the closing
    // braces, or as a second document on its own line.
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } cases[] = {
        {"a missing comma", old + lost + "}}"},
        // Text after the end of the document is damage too: the next save would drop it.
        {"text after the end", old + "}}" + lost},
        {"a second document", old + "}}\r\n{\"Connection Info List\":{" + lost + "}}\r\n"},
    };
    const QString fileName = SettingsDir() + QStringLiteral("/settings.cnf");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from an empty settings folder, so a .damaged copy from the previous
        // case cannot pass for this one's.
        QDir(SettingsDir()).removeRecursively();
        QDir().mkpath(SettingsDir());
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.Bytes);
        file.close();

        // Listing must succeed and warn on exactly one line, naming the file and its .damaged
        // copy. It must still show the profile "old" it could read.
        const TCliResult list = Run({QStringLiteral("profiles")});
        EXPECT_EQ(list.Code, 0);
        EXPECT_EQ(list.Err.count(QLatin1Char('\n')), 1) << list.Err.toStdString();
        EXPECT_TRUE(list.Err.startsWith(QStringLiteral("vaultrix-cli: warning: The profiles file ") + fileName))
            << list.Err.toStdString();
        EXPECT_TRUE(list.Err.contains(fileName + QStringLiteral(".damaged"))) << list.Err.toStdString();
        EXPECT_TRUE(list.Out.contains(QStringLiteral("old")));

        // This add saves over the damaged file. Afterwards the copy must hold the original bytes,
        // and the file must hold the two profiles old and new.
        const TCliResult add =
            Run({QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("new"),
                 QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--user"), QStringLiteral("u"),
                 QStringLiteral("--database"), QStringLiteral("d")},
                QStringLiteral("pw\n"));
        EXPECT_EQ(add.Code, 0) << add.Err.toStdString();
        QFile kept(fileName + QStringLiteral(".damaged"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.Bytes);
        EXPECT_EQ(StoredProfiles(), 2);
        EXPECT_EQ(Run({QStringLiteral("profiles")}).Err, QString()) << "the saved file reads cleanly";
    }
}

// Listing a damaged file again and again keeps the one copy an earlier listing made.
TEST_F(TCliProfilesFileTest, ListingADamagedFileKeepsOneCopy)
{
    // Three files exist beforehand: a .damaged copy with other content, a dated .damaged copy
    // equal to the current file, and the damaged settings.cnf itself.
    QDir().mkpath(SettingsDir());
    const QString fileName = SettingsDir() + QStringLiteral("/settings.cnf");
    // A complete document followed by one closing brace too many, so the file counts as damaged.
    const QByteArray damaged =
        "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"a\",\"SQL Passw\":\"p\"}}}}";
    const QString earlier = fileName + QStringLiteral(".damaged-20200101-000000");
    for (const auto &[name, bytes] : {std::pair{fileName + QStringLiteral(".damaged"), QByteArray("{ older damage")},
                                      std::pair{earlier, damaged}, std::pair{fileName, damaged}}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QStringList filter{QStringLiteral("settings.cnf*")};
    // Names of every settings.cnf* file, sorted, to compare after the listings.
    const QStringList before = QDir(SettingsDir()).entryList(filter, QDir::Files, QDir::Name);
    // Three listings in a row must each point to the dated copy with the same bytes. None of them
    // may add a file to the set taken above.
    for (int i = 0; i < 3; ++i) {
        const TCliResult list = Run({QStringLiteral("profiles")});
        EXPECT_EQ(list.Code, 0);
        EXPECT_TRUE(list.Err.contains(QStringLiteral("kept in ") + earlier + QLatin1Char('.')))
            << list.Err.toStdString();
    }
    EXPECT_EQ(QDir(SettingsDir()).entryList(filter, QDir::Files, QDir::Name), before);
}

// Nesting far deeper than any profile needs is damage to report, not a reason to crash.
TEST_F(TCliProfilesFileTest, DeepNestingIsReportedNotACrash)
{
    QDir().mkpath(SettingsDir());
    QFile file(SettingsDir() + QStringLiteral("/settings.cnf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 100000 opening brackets follow a readable item. The warning must give the 256-level limit,
    // and the item before the deep part must still be listed.
    file.write("{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"kept\"},"
               "\"Connection Info Item\":" +
               QByteArray(100000, '['));
    file.close();

    const TCliResult list = Run({QStringLiteral("profiles")});
    EXPECT_EQ(list.Code, 0) << list.Err.toStdString();
    EXPECT_TRUE(list.Err.contains(QStringLiteral("nested deeper than 256 levels"))) << list.Err.toStdString();
    EXPECT_TRUE(list.Out.contains(QStringLiteral("kept")));
}

// Without VAULTRIX_SETTINGS_DIR the settings lie beside a program run from a folder that only its
// user may write (a build folder), and in the user's configuration folder otherwise.
TEST_F(TCliProfilesFileTest, SettingsLieBesideTheProgramOnlyInAFolderOfTheUsersOwn)
{
    // Pairs folder permissions with whether settings.cnf is expected beside the copied program:
    // owner-only write (0755) yes, group write as well (0775) no, and every permission bit set no.
    const QList<QPair<QFileDevice::Permissions, bool>> cases = {
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
             QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther,
         true},
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
             QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther,
         false},
        {QFileDevice::Permissions(0x7777), false},
    };
    QProcessEnvironment environment = Environment();
    // Without VAULTRIX_SETTINGS_DIR the program must choose the location itself. XDG_CONFIG_HOME
    // is pointed into each case's temporary folder.
    environment.remove(QStringLiteral("VAULTRIX_SETTINGS_DIR"));
    for (const auto &[permissions, beside] : cases) {
        SCOPED_TRACE(QString::number(int(permissions), 16).toStdString());
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // Copies the program into a new temporary folder, so that folder's permissions can be set
        // to the case's.
        const QString program = folder.filePath(QStringLiteral("vaultrix-cli"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VAULTRIX_CLI_PATH), program));
        ASSERT_TRUE(QFile::setPermissions(folder.path(), permissions));
        const QString config = folder.filePath(QStringLiteral("config"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        QProcess process;
        process.setProcessEnvironment(environment);
        // Standard error is merged into the output, so any warning would make the exact comparison
        // below fail.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {QStringLiteral("profiles")});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        // The expected folder is the program's own in the beside case and config/Vaultrix
        // otherwise. The message names it in both cases.
        const QString expected =
            (beside ? folder.path() : config + QStringLiteral("/Vaultrix")) + QStringLiteral("/settings.cnf");
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                  QStringLiteral("No profiles are stored in %1.").arg(expected));
    }
}
