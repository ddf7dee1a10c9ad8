#pragma once

#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

// Writes AContent as the file AName in ADir and gives its path.
inline QString WriteTestFile(const QTemporaryDir &ADir, const QString &AName, const QByteArray &AContent)
{
    const QString path = ADir.filePath(AName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AContent) != AContent.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

// Where two texts part, line by line, so that a failure prints two lines and not megabytes.
inline QString FirstDifference(const QStringList &AActual, const QStringList &AExpected)
{
    for (qsizetype i = 0; i < qMax(AActual.size(), AExpected.size()); ++i) {
        const QString actual = AActual.value(i, QStringLiteral("<none>"));
        const QString expected = AExpected.value(i, QStringLiteral("<none>"));
        if (actual != expected)
            return QStringLiteral("line %1: \"%2\" instead of \"%3\"").arg(i).arg(actual.left(300), expected.left(300));
    }
    return QString();
}

inline QString FirstDifference(const QString &AActual, const QString &AExpected)
{
    return FirstDifference(AActual.split(QLatin1Char('\n')), AExpected.split(QLatin1Char('\n')));
}

// What one restore of a test left.
struct TRestoreRun
{
    bool Result = false;
    QStringList Errors;
    QStringList Notes;
    qint64 LineReached = 0;
    // The progress values, in the order they came.
    QList<int> Progress;
};

// Restores AScript with the restore engine through the connection worker as the window does, with
// AProfile (its login and database). ASetUp sets the engine up first; AOnLine is called with every
// line read (1-based).
inline TRestoreRun RestoreWith(std::unique_ptr<TConnectionInfoItem> AProfile, const QString &AScript,
                               const std::function<void(TRestorer &)> &ASetUp = nullptr,
                               const std::function<void(TRestorer &, qint64)> &AOnLine = nullptr)
{
    auto profile = std::move(AProfile);
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    TRestorer restorer(GetConnectionWorker());
    if (ASetUp)
        ASetUp(restorer);
    TRestoreRun run;
    restorer.SetOnProgress([&](int AValue) {
        run.Progress << AValue;
        if (AOnLine)
            AOnLine(restorer, restorer.LineReached());
    });
    run.Result = restorer.CreateRestore(AScript);
    run.Errors = restorer.ErrorList();
    run.Notes = restorer.NoteList();
    run.LineReached = restorer.LineReached();
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    return run;
}

// Restores AScript into ADatabase with the restore engine, through the connection worker as the
// window does. ASetUp sets the engine up first; AOnLine is called with every line read (1-based).
inline TRestoreRun RestoreInto(TScratchDatabase &ADatabase, const QString &AScript,
                               const std::function<void(TRestorer &)> &ASetUp = nullptr,
                               const std::function<void(TRestorer &, qint64)> &AOnLine = nullptr)
{
    return RestoreWith(ADatabase.MakeProfile(), AScript, ASetUp, AOnLine);
}

// Restores AScript into ADatabase with the restore engine, through the connection worker as the
// window does, and expects a run without errors.
inline void RestoreWithVaultrix(TScratchDatabase &ADatabase, const QString &AScript)
{
    auto profile = ADatabase.MakeProfile();
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    TRestorer restorer(GetConnectionWorker());
    EXPECT_TRUE(restorer.CreateRestore(AScript)) << restorer.ErrorList().join(QLatin1Char('\n')).toStdString();
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
}

// Every callback value of one run, progress as the line read when it came (the values are the
// share of the file read); cancels from inside OnProgress when line CancelAt is read.
struct TRecorder
{
    QList<int> Start;
    QList<int> Progress;
    QList<int> Shares;
    QList<int> Finish;
    int CancelAt = 0;

    void Attach(TRestorer &ARestorer)
    {
        ARestorer.SetOnStartProgress([this](int AValue) { Start << AValue; });
        ARestorer.SetOnFinishProgress([this](int AValue) { Finish << AValue; });
        ARestorer.SetOnProgress([this, &ARestorer](int AValue) {
            Progress << static_cast<int>(ARestorer.LineReached());
            Shares << AValue;
            if (Progress.last() == CancelAt)
                ARestorer.OnCancelRestore(nullptr);
        });
    }
};

inline const QList<int> WholeScale{TRestorer::ProgressScale};

inline QList<int> OneTo(int ACount)
{
    QList<int> values;
    for (int i = 1; i <= ACount; ++i)
        values << i;
    return values;
}

inline QString WriteScript(const QTemporaryDir &ADir, const QByteArray &ABytes)
{
    return WriteTestFile(ADir, QStringLiteral("script.sql"), ABytes);
}

// A scratch database with a log table that the scripts fill, and the worker pointed at it.
class TRestorerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        FDb = std::make_unique<TScratchDatabase>(QStringLiteral("restore"));
        FProfile = FDb->MakeProfile();
        GetConnectionWorker()->SetConnectionInfoItem(FProfile.get());
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override
    {
        GetConnectionWorker()->Connection()->Close();
        GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    }

    void ResetLog()
    {
        FDb->Exec(QStringLiteral("DROP TABLE IF EXISTS log; "
                                 "CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, v TEXT)"));
    }
    QString Log() { return FDb->Rows(QStringLiteral("SELECT v FROM log ORDER BY id")); }

    std::unique_ptr<TScratchDatabase> FDb;
    std::unique_ptr<TConnectionInfoItem> FProfile;
    QTemporaryDir FDir;
};

inline QByteArray Insert(const char *AValue)
{
    return QByteArray("INSERT INTO log (v) VALUES ('") + AValue + "');";
}
