#include "VaultrixTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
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
