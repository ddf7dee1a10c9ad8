#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>

#include <mysql.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

// A cancel while line k + 1 is read: that line and those after it are not run, nor statements read
// before it that no connection had started; everything before the line reached ran.
TEST_F(TRestorerTest, CancelDuringProgressStopsBeforeThatLine)
{
    QByteArray script = "INSERT INTO nothere VALUES (1);\n";
    for (int i = 1; i < 10; ++i)
        script += Insert(QByteArray::number(i).constData()) + "\n";
    for (const int k : {0, 1, 4, 9}) {
        SCOPED_TRACE(k);
        ResetLog();
        TRestorer restorer(GetConnectionWorker());
        TRecorder recorder;
        recorder.CancelAt = k + 1;
        recorder.Attach(restorer);
        EXPECT_FALSE(restorer.CreateRestore(WriteScript(FDir, script)));
        EXPECT_TRUE(restorer.WasCanceled());
        EXPECT_EQ(recorder.Progress, OneTo(k + 1));
        EXPECT_TRUE(recorder.Finish.isEmpty());
        const qint64 reached = restorer.LineReached();
        EXPECT_LE(reached, k);
        QStringList executed;
        for (int i = 1; i < reached; ++i)
            executed << QString::number(i);
        EXPECT_EQ(Log(), executed.join(QLatin1Char('\n')));
        // The error of a statement that ran stays.
        EXPECT_EQ(restorer.ErrorList().size(), reached > 0 ? 1 : 0);
    }
}

TEST_F(TRestorerTest, NoScriptFileMeansOneErrorAndNothingElse)
{
    const QString missing = FDir.filePath(QStringLiteral("missing.sql"));
    const QString link = FDir.filePath(QStringLiteral("dangling.sql"));
    ASSERT_TRUE(QFile::link(missing, link));
    // A FIFO in the test's own folder stands for every name that is there but is no file.
    const QString fifo = FDir.filePath(QStringLiteral("pipe.sql"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {FDir.path(), fifo, missing, link, QString()}) {
        SCOPED_TRACE(path.toStdString());
        GetConnectionWorker()->Connection()->Close();
        TRestorer restorer(GetConnectionWorker());
        TRecorder recorder;
        recorder.Attach(restorer);
        EXPECT_FALSE(restorer.CreateRestore(path));
        const bool there = path == FDir.path() || path == fifo;
        EXPECT_EQ(restorer.ErrorList(),
                  QStringList{there ? NotARegularFileMessage(path) : QStringLiteral("Restore file not exist")});
        EXPECT_TRUE(restorer.WasError());
        EXPECT_TRUE(recorder.Start.isEmpty() && recorder.Progress.isEmpty() && recorder.Finish.isEmpty());
        EXPECT_FALSE(GetConnectionWorker()->Connection()->Connected());
    }

    // A link to a script is a script.
    ResetLog();
    const QString linked = FDir.filePath(QStringLiteral("linked.sql"));
    ASSERT_TRUE(QFile::link(WriteScript(FDir, Insert("via link")), linked));
    TRestorer restorer(GetConnectionWorker());
    EXPECT_TRUE(restorer.CreateRestore(linked)) << restorer.ErrorList().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Log(), QStringLiteral("via link"));
}

TEST_F(TRestorerTest, UnreadableFileOrUnreachableServerEndsTheRunInCreateRestore)
{
    const QString script = WriteScript(FDir, Insert("a") + "\n" + Insert("b"));
    {
        FProfile->SetSQL_Port(QStringLiteral("1"));
        GetConnectionWorker()->SetConnectionInfoItem(FProfile.get());
        TRestorer restorer(GetConnectionWorker());
        TRecorder recorder;
        recorder.Attach(restorer);
        EXPECT_FALSE(restorer.CreateRestore(script));
        ASSERT_EQ(restorer.ErrorList().size(), 1);
        EXPECT_TRUE(restorer.ErrorList()[0].endsWith(QLatin1String(" in procedure CreateRestore()")))
            << restorer.ErrorList()[0].toStdString();
        EXPECT_EQ(recorder.Start, WholeScale);
        EXPECT_TRUE(recorder.Progress.isEmpty() && recorder.Finish.isEmpty());
    }
    {
        // A file that opens but cannot be read.
        TRestorer restorer(GetConnectionWorker());
        EXPECT_FALSE(restorer.CreateRestore(QStringLiteral("/proc/self/mem")));
        ASSERT_EQ(restorer.ErrorList().size(), 1);
        EXPECT_TRUE(restorer.ErrorList()[0].endsWith(QLatin1String(" in procedure CreateRestore()")))
            << restorer.ErrorList()[0].toStdString();
    }
}

// The restore's connection is killed from a second session once the run has read line 10: the run
// ends where the connection was lost, with one line, and no later statement is tried.
TEST_F(TRestorerTest, LostConnectionEndsTheRunAtOnceWithOneLine)
{
    ResetLog();
    QByteArray script;
    for (int i = 0; i < 30; ++i)
        script += Insert(QByteArray::number(i).constData()) + "\n";
    TRestorer restorer(GetConnectionWorker());
    TRecorder recorder;
    recorder.Attach(restorer);
    restorer.SetOnProgress([&](int) {
        recorder.Progress << static_cast<int>(restorer.LineReached());
        if (recorder.Progress.last() == 10)
            FDb->Exec(QStringLiteral("KILL CONNECTION %1")
                          .arg(mysql_thread_id(GetConnectionWorker()->Connection()->Handle())));
    });
    EXPECT_FALSE(restorer.CreateRestore(WriteScript(FDir, script)));
    ASSERT_EQ(restorer.ErrorList().size(), 1) << restorer.ErrorList().join(QLatin1Char('\n')).toStdString();
    // The statements of the open transaction group die with the connection, and the line says so.
    const QRegularExpression expected(QStringLiteral(
        "^The connection to the server was lost at line (\\d+) of the script \\(.+\\); nothing after it was run\\. "
        "(?:The statements from line (\\d+) on were not committed yet and were undone with it\\. )?"
        "Check that the server is running and reachable, then restore again\\.$"));
    const auto match = expected.match(restorer.ErrorList().at(0));
    ASSERT_TRUE(match.hasMatch()) << restorer.ErrorList().at(0).toStdString();
    EXPECT_EQ(restorer.LineReached(), match.captured(1).toInt());
    EXPECT_FALSE(restorer.WasCanceled());
    EXPECT_TRUE(recorder.Finish.isEmpty());
    // The reader may be ahead of the server by what the connection's queue holds, no more.
    EXPECT_LE(match.captured(1).toInt(), 30);
    // Exactly the statements before the undone ones stay; a statement of its own that the server
    // ran before the connection died may have been committed with it, as with any client.
    QStringList kept;
    const int lost = match.captured(1).toInt();
    const int undoneFrom = match.captured(2).isEmpty() ? lost : match.captured(2).toInt();
    for (int i = 0; i + 1 < undoneFrom; ++i)
        kept << QString::number(i);
    const QString log = Log();
    if (match.captured(2).isEmpty() && log != kept.join(QLatin1Char('\n')))
        kept << QString::number(lost - 1);
    EXPECT_EQ(log, kept.join(QLatin1Char('\n')));
}

// A statement longer than the server's max_allowed_packet would only get "server has gone away":
// it is not sent, the run says why and goes on. The statement spans lines, so it is never held whole.
TEST_F(TRestorerTest, StatementLongerThanTheServersPacketLimitIsNotSent)
{
    ResetLog();
    const qint64 limit = FDb->Rows(QStringLiteral("SELECT @@GLOBAL.max_allowed_packet")).toLongLong();
    ASSERT_GT(limit, 0);
    const QByteArray prefix("INSERT INTO log (v) VALUES ('");
    const QByteArray chunk(1 << 20, 'x');
    const qint64 lines = limit / chunk.size() + 1;
    const QString path = FDir.filePath(QStringLiteral("big.sql"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Insert("a") + "\n" + prefix);
        for (qint64 i = 0; i < lines; ++i)
            ASSERT_EQ(file.write(chunk + "\n"), chunk.size() + 1);
        file.write("');\n" + Insert("b") + "\n");
    }
    const qint64 size = prefix.size() + lines * (chunk.size() + 1) + 2;
    TRestorer restorer(GetConnectionWorker());
    TRecorder recorder;
    recorder.Attach(restorer);
    EXPECT_FALSE(restorer.CreateRestore(path));
    EXPECT_EQ(restorer.ErrorList(),
              QStringList{QStringLiteral("The statement that ends at line %1 is %2 bytes long, more than the server "
                                         "accepts (max_allowed_packet is %3 bytes); it was not run. Raise "
                                         "max_allowed_packet on the server above its size to restore it.")
                              .arg(lines + 2)
                              .arg(size)
                              .arg(limit)});
    EXPECT_EQ(Log(), QStringLiteral("a\nb"));
    EXPECT_EQ(recorder.Finish, WholeScale);
    QFile::remove(path);
}

TEST(TRestorerAccessTest, GetRestorerGivesTheSameEngineEveryTime)
{
    TRestorer *first = GetRestorer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetRestorer(), first);
    EXPECT_FALSE(first->WasError() || first->WasCanceled());
    EXPECT_TRUE(first->ErrorList().isEmpty());
}
