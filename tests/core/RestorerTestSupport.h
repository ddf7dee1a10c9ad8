#pragma once

#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
