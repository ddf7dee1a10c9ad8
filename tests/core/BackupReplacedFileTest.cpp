#include "VaultrixTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The link's own text, or an empty string when ALink is no symbolic link.
QString LinkText(const QString &ALink)
{
    char text[4096];
    const ssize_t length = ::readlink(QFile::encodeName(ALink).constData(), text, sizeof text);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(text, qsizetype(length)));
}

// lstat's view: the name itself, never what a link leads to.
mode_t KindOf(const QString &AFileName)
{
    struct stat status;
    return ::lstat(QFile::encodeName(AFileName).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

bool MakeTwoDaysOld(const QString &AFileName)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= time_t(2) * 24 * 60 * 60;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(AFileName).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
} // namespace

// A replaced backup keeps who may read and write it, but never set-user-id, set-group-id or sticky:
// root backing up over a 4777 file must not make a set-user-id file of root's.
TEST_F(TBackupTargetTest, AReplacedFileKeepsOnlyItsPermissionBits)
{
    const struct
    {
        mode_t Before;
        mode_t After;
    } cases[] = {{0640, 0640}, {04777, 0777}, {02755, 0755}, {01644, 0644}, {06751, 0751}};
    for (const auto &c : cases) {
        const QString target = Path(QStringLiteral("mode-%1.sql").arg(c.Before, 0, 8));
        SCOPED_TRACE(target.toStdString());
        WriteFile(target, GoodBackup, c.Before);
        if (StateOf(target).Mode != c.Before) {
            std::cout << "[ SKIPPED  ] mode " << std::oct << c.Before << std::dec
                      << ": this user cannot give a file that mode" << std::endl;
            continue;
        }
        EXPECT_TRUE(Engine.CreateBackup(target, {QStringLiteral("t1")}))
            << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QString::number(StateOf(target).Mode, 8), QString::number(c.After, 8));
        EXPECT_NE(ReadFile(target), GoodBackup);
    }
}

// A name that is a symbolic link is written as `mariadb-dump > name` writes it: the file the link
// leads to is replaced, in its own folder, and the link stays.
TEST_F(TBackupTargetTest, SymbolicLinksLeadToTheFileThatIsReplaced)
{
    const QByteArray expected = Backup({QStringLiteral("t1")});
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("real"))));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("links"))));
    struct TCase
    {
        const char *Name;
        // Made in order, each as (link, its text); the backup goes to the first link. Names are in Dir.
        QList<QPair<QString, QString>> Links;
        // The file they lead to, and its mode before the run; 0 when there is none yet.
        QString File;
        mode_t Mode;
    };
    const TCase cases[] = {
        {"absolute link to a 0644 file",
         {{QStringLiteral("abs.sql"), Path(QStringLiteral("real/abs.sql"))}},
         QStringLiteral("real/abs.sql"),
         0644},
        {"relative link into another folder",
         {{QStringLiteral("links/rel.sql"), QStringLiteral("../real/rel.sql")}},
         QStringLiteral("real/rel.sql"),
         0640},
        // Each link of a chain is read from its own folder.
        {"chain of relative links",
         {{QStringLiteral("chain.sql"), QStringLiteral("links/chain2.sql")},
          {QStringLiteral("links/chain2.sql"), QStringLiteral("../real/chain.sql")}},
         QStringLiteral("real/chain.sql"),
         0644},
        {"dangling link",
         {{QStringLiteral("links/new.sql"), QStringLiteral("../real/new.sql")}},
         QStringLiteral("real/new.sql"),
         0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto &link : c.Links) {
            ASSERT_TRUE(MakeLink(link.second, Path(link.first)));
        }
        const QString file = Path(c.File);
        if (c.Mode != 0)
            WriteFile(file, GoodBackup, c.Mode);
        const QString target = Path(c.Links.first().first);

        EXPECT_TRUE(Engine.CreateBackup(target, {QStringLiteral("t1")}))
            << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();

        for (const auto &link : c.Links) {
            EXPECT_EQ(LinkText(Path(link.first)), link.second) << "the link stays as it was";
        }
        EXPECT_EQ(KindOf(file), mode_t(S_IFREG));
        EXPECT_EQ(ReadFile(file), expected);
        EXPECT_EQ(StateOf(file).Mode, c.Mode != 0 ? c.Mode : mode_t(0600));
        EXPECT_EQ(Engine.LastSavedFileName(), target);
        for (const char *folder : {"", "real", "links"}) {
            EXPECT_EQ(StagingFiles(Path(QString::fromLatin1(folder))), QStringList()) << folder;
        }
    }

    // A link into a folder that does not exist leads nowhere a backup could go.
    const QString lost = Path(QStringLiteral("lost.sql"));
    ASSERT_TRUE(MakeLink(QStringLiteral("nowhere/lost.sql"), lost));
    Events.clear();
    EXPECT_FALSE(Engine.CreateBackup(lost, {QStringLiteral("t1")}));
    EXPECT_EQ(Engine.ErrorList(), QStringList{QStringLiteral("The backup was not saved to a file.")});
    EXPECT_EQ(Events, QStringList()) << "no table was read";
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("nowhere"))));
}

// What a failed run keeps is a new private file under the .incomplete name, whatever was there: a
// symbolic link is replaced, never followed, and its target stays as it was.
TEST_F(TBackupTargetTest, KeptTablesGoToANewPrivateFile)
{
    const QString victim = Path(QStringLiteral("victim.sql"));
    const struct
    {
        const char *Name;
        std::function<void(const QString &AKept)> Make;
    } cases[] = {
        {"link to another file", [&](const QString &AKept) { ASSERT_TRUE(MakeLink(victim, AKept)); }},
        {"dangling link",
         [this](const QString &AKept) { ASSERT_TRUE(MakeLink(Path(QStringLiteral("nosuch.sql")), AKept)); }},
        {"shared file", [](const QString &AKept) { WriteFile(AKept, GoodBackup, 0644); }},
    };
    Engine.SetOnProgress([this](int AValue) {
        if (AValue == 2)
            Engine.OnCancelBackup(nullptr);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(victim, GoodBackup, 0644);
        const TFileState before = StateOf(victim);
        const QString target = Path(QStringLiteral("shop.sql"));
        const QString kept = target + QStringLiteral(".incomplete");
        QFile::remove(kept);
        c.Make(kept);

        EXPECT_FALSE(Engine.CreateBackup(target, {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")}));

        EXPECT_EQ(KindOf(kept), mode_t(S_IFREG));
        EXPECT_EQ(StateOf(kept).Mode, mode_t(0600));
        EXPECT_TRUE(ReadFile(kept).contains("-- INCOMPLETE: ")) << ReadFile(kept).toStdString();
        EXPECT_TRUE(StateOf(victim) == before) << "the link's target changed";
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("nosuch.sql"))));
        EXPECT_EQ(StagingFiles(Dir.path()), QStringList());
    }
}

// A run killed outright leaves its hidden staging file; the next backup in that folder removes it
// once no live run can still be writing it, and touches nothing else.
TEST_F(TBackupTargetTest, StagingFilesOfKilledRunsAreRemovedLater)
{
    const QString folder = Path(QStringLiteral("stale"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString elsewhere = Path(QStringLiteral("precious.sql"));
    WriteFile(elsewhere, GoodBackup, 0644);
    ASSERT_TRUE(MakeTwoDaysOld(elsewhere));
    enum class TKind
    {
        File,
        Link,
        Folder,
        ForeignFile
    };
    const struct
    {
        const char *Name;
        TKind Kind;
        bool Old;
        bool Removed;
    } cases[] = {
        {".vaultrix-a1B2c3.sql.part", TKind::File, true, true},
        // A run in progress in the same folder.
        {".vaultrix-Zz9Yy8.sql.part", TKind::File, false, false},
        {".vaultrix-a1B2c3d.sql.part", TKind::File, true, false},
        {".vaultrix-a1_2c3.sql.part", TKind::File, true, false},
        {".vaultrix-a1B2c3.sql.part.keep", TKind::File, true, false},
        {"vaultrix-a1B2c3.sql.part", TKind::File, true, false},
        {".vaultrix-L1nk00.sql.part", TKind::Link, true, false},
        {".vaultrix-D1r000.sql.part", TKind::Folder, true, false},
        {".vaultrix-0ther0.sql.part", TKind::ForeignFile, true, false},
    };
    QList<const char *> made;
    for (const auto &c : cases) {
        const QString name = QDir(folder).filePath(QString::fromLatin1(c.Name));
        switch (c.Kind) {
        case TKind::File: WriteFile(name, GoodBackup, 0600); break;
        case TKind::Link: ASSERT_TRUE(MakeLink(elsewhere, name)); break;
        case TKind::Folder: ASSERT_TRUE(QDir().mkdir(name)); break;
        case TKind::ForeignFile:
            if (::geteuid() != 0) {
                std::cout << "[ SKIPPED  ] " << c.Name << ": needs root to give a file to another user" << std::endl;
                continue;
            }
            WriteFile(name, GoodBackup, 0600);
            ASSERT_EQ(::lchown(QFile::encodeName(name).constData(), 65534, 65534), 0);
            break;
        }
        if (c.Old) {
            ASSERT_TRUE(MakeTwoDaysOld(name));
        }
        made << c.Name;
    }

    EXPECT_TRUE(Engine.CreateBackup(QDir(folder).filePath(QStringLiteral("shop.sql")), {QStringLiteral("t1")}))
        << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();

    for (const auto &c : cases) {
        if (!made.contains(c.Name))
            continue;
        const QString name = QDir(folder).filePath(QString::fromLatin1(c.Name));
        EXPECT_EQ(KindOf(name) == 0, c.Removed) << c.Name;
    }
    EXPECT_EQ(LinkText(QDir(folder).filePath(QStringLiteral(".vaultrix-L1nk00.sql.part"))), elsewhere);
    EXPECT_EQ(ReadFile(elsewhere), GoodBackup);
}
