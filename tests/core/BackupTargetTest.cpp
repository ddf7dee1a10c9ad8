#include "VaultrixTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QByteArray GoodBackup = QByteArrayLiteral("-- a good backup the user already has\r\n");

struct TFileState
{
    QByteArray Bytes;
    mode_t Mode = 0;
    ino_t Inode = 0;
    bool operator==(const TFileState &) const = default;
};

TFileState StateOf(const QString &AFileName)
{
    TFileState state;
    struct stat status;
    if (::stat(QFile::encodeName(AFileName).constData(), &status) != 0)
        return state;
    QFile file(AFileName);
    state.Bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    state.Mode = status.st_mode & 07777;
    state.Inode = status.st_ino;
    return state;
}

void WriteFile(const QString &AFileName, const QByteArray &ABytes, mode_t AMode)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ABytes);
    file.close();
    ::chmod(QFile::encodeName(AFileName).constData(), AMode);
}

QStringList StagingFiles(const QString &AFolder)
{
    return QDir(AFolder).entryList({QStringLiteral(".vaultrix-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

bool MakeLink(const QString &ATarget, const QString &ALink)
{
    return ::symlink(QFile::encodeName(ATarget).constData(), QFile::encodeName(ALink).constData()) == 0;
}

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

// A small tmpfs of the test's own: a full disk, or a folder that cannot be written even by root.
class TTmpfs
{
  public:
    explicit TTmpfs(const QString &AOptions)
    {
        if (::geteuid() != 0)
            return;
        const QByteArray options = AOptions.toUtf8();
        if (::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0, options.constData()) == 0)
            FMounted = true;
    }
    ~TTmpfs()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    TTmpfs(const TTmpfs &) = delete;
    TTmpfs &operator=(const TTmpfs &) = delete;

    bool Mounted() const { return FMounted; }
    QString Path() const { return FDir.path(); }
    bool MakeReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
    }

  private:
    QTemporaryDir FDir;
    bool FMounted = false;
};
} // namespace

class TBackupTargetTest : public TVaultrixFixture
{
  protected:
    void SetUp() override
    {
        TVaultrixFixture::SetUp();
        for (int i = 1; i <= 5; ++i)
            Db.Exec(QStringLiteral("CREATE TABLE t%1 (id INT, s TEXT); INSERT INTO t%1 VALUES (%1, 'row')").arg(i));
    }

    // The backup's own connection, by its id: other sessions of the test server may share the database name.
    void KillBackupConnection()
    {
        const unsigned long id = GetConnectionWorker()->Connection()->ServerThreadId();
        ASSERT_NE(id, 0UL);
        Db.Exec(QStringLiteral("KILL CONNECTION %1").arg(id));
    }
};

// However a run fails, the good file stays exactly as it was and what finished is kept apart.
TEST_F(TBackupTargetTest, FailedRunsLeaveTheTargetAsItWas)
{
    const QByteArray firstTwo = Backup({QStringLiteral("t1"), QStringLiteral("t2")});
    const QStringList five = {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("t4"),
                              QStringLiteral("t5")};
    struct TCase
    {
        const char *Name;
        QStringList Tables;
        // Returns the folder of the target, or an empty string with the reason for skipping in ASkip.
        std::function<QString(QString &ASkip)> Folder;
        std::function<void(int AProgress)> OnProgress;
        // Why the run stopped, as the comment line of the kept tables says (any of the words between
        // "|"); null when they cannot be kept.
        const char *Reason;
    };
    std::unique_ptr<TTmpfs> tmpfs;
    const auto plainFolder = [this](const char *AName) {
        return [this, AName](QString &) {
            QDir().mkpath(Path(QString::fromLatin1(AName)));
            return Path(QString::fromLatin1(AName));
        };
    };
    const TCase cases[] = {
        {"connection killed", five, plainFolder("killed"),
         [this](int AValue) {
             if (AValue == 3)
                 KillBackupConnection();
         },
         // A kill that lands between two statements is found by the next one as a server gone away.
         "Lost connection to server|Server has gone away"},
        {"cancelled before the third table", five, plainFolder("cancelled"),
         [this](int AValue) {
             if (AValue == 3)
                 Engine.OnCancelBackup(nullptr);
         },
         "the backup was cancelled"},
        {"unknown table",
         {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("nosuch"), QStringLiteral("t4")},
         plainFolder("unknown"),
         {},
         "doesn't exist"},
        {"unwritable folder",
         five,
         [&tmpfs](QString &ASkip) {
             tmpfs = std::make_unique<TTmpfs>(QStringLiteral("size=1m"));
             if (!tmpfs->Mounted()) {
                 ASkip = QStringLiteral("needs root to mount a tmpfs that can be made read-only");
                 return QString();
             }
             return tmpfs->Path();
         },
         {},
         nullptr},
        {"disk full",
         five,
         [&tmpfs](QString &ASkip) {
             tmpfs = std::make_unique<TTmpfs>(QStringLiteral("size=256k"));
             if (!tmpfs->Mounted())
                 ASkip = QStringLiteral("needs root and a tmpfs mount");
             return tmpfs->Mounted() ? tmpfs->Path() : QString();
         },
         {},
         "No space left on device"},
    };
    // A table larger than the small disk.
    Db.Exec(QStringLiteral("INSERT INTO t3 SELECT seq, REPEAT('x', 1000) FROM seq_1_to_1000"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString skip;
        const QString folder = c.Folder(skip);
        if (!skip.isEmpty()) {
            std::cout << "[ SKIPPED  ] " << c.Name << ": " << skip.toStdString() << std::endl;
            continue;
        }
        const QString target = QDir(folder).filePath(QStringLiteral("shop.sql"));
        WriteFile(target, GoodBackup, 0640);
        const TFileState before = StateOf(target);
        if (QLatin1String(c.Name) == QLatin1String("unwritable folder")) {
            ASSERT_TRUE(tmpfs->MakeReadOnly());
        }
        Engine.SetOnProgress(c.OnProgress);
        Engine.SetOnConfirm([](const QString &, const QString &) { return false; });

        // Two connections read ahead of the writer: a kill at the third table would find its rows read
        // already. On one connection it lands in the table.
        Engine.SetReadConnections(QLatin1String(c.Name) == QLatin1String("connection killed") ? 1 : 2);
        EXPECT_FALSE(Engine.CreateBackup(target, c.Tables));

        EXPECT_TRUE(StateOf(target) == before) << "the target changed";
        EXPECT_EQ(StagingFiles(folder), QStringList());
        const QByteArray kept = ReadFile(target + QStringLiteral(".incomplete"));
        if (c.Reason) {
            // The first two tables as a whole backup holds them, then why it stopped and what it lacks.
            const QByteArray done = firstTwo.left(firstTwo.indexOf(ManifestFirstLine));
            EXPECT_TRUE(kept.startsWith(done + "-- INCOMPLETE: ")) << kept.left(400).toStdString();
            const qsizetype reasonEnd = kept.indexOf("\r\n", done.size());
            const QByteArray reason = kept.mid(done.size(), reasonEnd - done.size());
            const QList<QByteArray> words = QByteArray(c.Reason).split('|');
            EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const QByteArray &AWords) {
                return reason.contains(AWords);
            })) << kept.mid(done.size()).toStdString();
            const QByteArray tail = IncompleteTail(QString(), TMissingParts{c.Tables.mid(2), false});
            EXPECT_EQ(kept.mid(reasonEnd + 2), tail.mid(tail.indexOf("\r\n") + 2)) << "the missing tables last";
            EXPECT_TRUE(Engine.ErrorList().last().startsWith(QStringLiteral("The tables that were finished are in [") +
                                                             target + QStringLiteral(".incomplete]")))
                << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(kept, QByteArray("<no file>"));
            EXPECT_EQ(Engine.ErrorList(), QStringList{QStringLiteral("The backup was not saved to a file.")});
        }
        tmpfs.reset();
    }
}

// Only a regular file is a target: the others are refused before any table is read.
TEST_F(TBackupTargetTest, TargetsThatAreNoRegularFileAreRefusedBeforeTheRun)
{
    const QString fifo = Path(QStringLiteral("fifo.sql"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = Path(QStringLiteral("folder.sql"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString socketName = Path(QStringLiteral("socket.sql"));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketName);
    ASSERT_LT(size_t(encoded.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QString linkToFolder = Path(QStringLiteral("link-to-folder.sql"));
    ASSERT_TRUE(MakeLink(folder, linkToFolder));
    const QString linkToFifo = Path(QStringLiteral("link-to-fifo.sql"));
    ASSERT_TRUE(MakeLink(QStringLiteral("fifo.sql"), linkToFifo));

    for (const QString &target : {fifo, folder, socketName, linkToFolder, linkToFifo}) {
        SCOPED_TRACE(target.toStdString());
        Events.clear();
        EXPECT_FALSE(Engine.CreateBackup(target, {QStringLiteral("t1")}));
        ASSERT_EQ(Engine.ErrorList().size(), 1);
        EXPECT_TRUE(
            Engine.ErrorList()[0].contains(QStringLiteral("[") + target + QStringLiteral("] is not a regular file")))
            << Engine.ErrorList()[0].toStdString();
        EXPECT_EQ(Events, QStringList()) << "no table was read";
        EXPECT_FALSE(QFileInfo(target).isFile());
        EXPECT_EQ(StagingFiles(Dir.path()), QStringList());
    }
    ::close(socket);

    // A name that ends in "/" names a folder: refused before any folder is made.
    for (const QString &target : {Path(QStringLiteral("y.sql/")), Path(QStringLiteral("new/y.sql/"))}) {
        SCOPED_TRACE(target.toStdString());
        Events.clear();
        EXPECT_FALSE(Engine.CreateBackup(target, {QStringLiteral("t1")}));
        ASSERT_EQ(Engine.ErrorList().size(), 1);
        EXPECT_TRUE(Engine.ErrorList()[0].contains(QStringLiteral("names a folder, not a file")))
            << Engine.ErrorList()[0].toStdString();
        EXPECT_EQ(Events, QStringList()) << "no table was read";
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("y.sql"))));
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("new"))));
    }

    // A name is taken as written: blanks around it are refused, neither trimmed nor kept.
    for (const QString &target :
         {QStringLiteral(" ") + Path(QStringLiteral("b.sql")), Path(QStringLiteral("b.sql")) + QStringLiteral("\t")}) {
        SCOPED_TRACE(target.toStdString());
        Events.clear();
        EXPECT_FALSE(Engine.CreateBackup(target, {QStringLiteral("t1")}));
        ASSERT_EQ(Engine.ErrorList().size(), 1);
        EXPECT_TRUE(Engine.ErrorList()[0].startsWith(QStringLiteral("The backup was not started: the file name [")))
            << Engine.ErrorList()[0].toStdString();
        EXPECT_EQ(Events, QStringList()) << "no table was read";
        EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("*b.sql*")}, QDir::AllEntries | QDir::Hidden),
                  QStringList());
    }
}

TEST_F(TBackupTargetTest, RelativePathsAndModes)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    const mode_t mask = ::umask(022);
    // The staging file is private from the moment it is made.
    mode_t stagingMode = 0;
    Engine.SetOnProgress([&](int) {
        const QStringList staging = StagingFiles(Dir.path());
        if (staging.size() == 1)
            stagingMode = StateOf(Dir.filePath(staging[0])).Mode;
    });
    EXPECT_TRUE(Engine.CreateBackup(QStringLiteral("rel.sql"), {QStringLiteral("t1")}));
    EXPECT_EQ(Engine.FileName(), Dir.filePath(QStringLiteral("rel.sql")));
    EXPECT_EQ(stagingMode, mode_t(0600));
    EXPECT_EQ(StateOf(Dir.filePath(QStringLiteral("rel.sql"))).Mode, mode_t(0600)) << "a new backup is private";

    WriteFile(Path(QStringLiteral("shared.sql")), GoodBackup, 0644);
    EXPECT_TRUE(Engine.CreateBackup(Path(QStringLiteral("shared.sql")), {QStringLiteral("t1")}));
    EXPECT_EQ(StateOf(Path(QStringLiteral("shared.sql"))).Mode, mode_t(0644)) << "a replaced file keeps its mode";
    EXPECT_EQ(ReadFile(Path(QStringLiteral("shared.sql"))), ReadFile(Dir.filePath(QStringLiteral("rel.sql"))));
    ::umask(mask);
    QDir::setCurrent(previous);
}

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
