/*
 * Shared support for the backup engine's tests. TVaultrixFixture points a TVaultrix engine at a
 * scratch database, and Events records that engine's progress calls. SetUp hands the fixture's
 * profile to the connection worker the engine was built with, and TearDown takes it back. Backup
 * writes into the temporary folder and returns the bytes. WithManifest builds the ending a script
 * must have. TFileState and the file helpers set up a target on disk and compare it after a
 * backup.
 */
#pragma once

#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uManifest.h"
#include "uVaultrix.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// A base table as the manifest of a backup must describe it: its name and the text of each row
// between its tuple's parentheses.
struct TExpectedTable
{
    QString Name;
    QList<QByteArray> Rows;
};

// ABody, the script up to its manifest, followed by the manifest that must end it.
inline QByteArray WithManifest(const QByteArray &ABody, const QList<TExpectedTable> &ATables,
                               const TManifestObjects &AObjects = {})
{
    // Each table gives one manifest entry. For two rows that entry is {name, 2, hex of both rows
    // hashed in order}.
    TManifest manifest;
    for (const TExpectedTable &table : ATables) {
        TContentHash hash;
        for (const QByteArray &row : table.Rows)
            hash.AddRow(row.constData(), row.size());
        manifest.Tables.append(TManifestTable{table.Name, table.Rows.size(), hash.ToHex()});
    }
    manifest.Objects = AObjects;
    // The seal hashes everything before it, the manifest head included, so the head is appended
    // first.
    const QByteArray body = ABody + ManifestHead(manifest);
    TStreamHash hash;
    hash.Update(body.constData(), body.size());
    // The seal records the body's size and its digest.
    return body + ManifestSeal(body.size(), hash.DigestHex());
}

// A backup engine pointed at a scratch database, recording every progress call.
class TVaultrixFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here returns from SetUp, and gtest then skips the test body.
        ASSERT_TRUE(Dir.isValid());
        Profile = Db.MakeProfile();
        GetConnectionWorker()->SetConnectionInfoItem(Profile.get());
        // The entries read like "start 3" or "progress 1", which is the form tests compare
        // against.
        Engine.SetOnStartProgress([this](int AValue) { Events << QStringLiteral("start %1").arg(AValue); });
        Engine.SetOnProgress([this](int AValue) { Events << QStringLiteral("progress %1").arg(AValue); });
        Engine.SetOnFinishProgress([this](int AValue) { Events << QStringLiteral("finish %1").arg(AValue); });
    }
    // This clears the pointer SetUp gave the worker before the fixture's members, the profile
    // among them, are destroyed.
    void TearDown() override { GetConnectionWorker()->SetConnectionInfoItem(nullptr); }

    QString Path(const QString &AName) const { return Dir.filePath(AName); }

    static QByteArray ReadFile(const QString &AFileName)
    {
        QFile file(AFileName);
        // A missing or unreadable file yields a marker, so it never compares equal to an empty
        // backup.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

    // Runs a backup into out.sql and returns the file's bytes.
    QByteArray Backup(const QStringList &ATables, bool AExpectedResult = true)
    {
        // Only this run's progress calls are kept.
        Events.clear();
        const bool result = Engine.CreateBackup(Path(QStringLiteral("out.sql")), ATables);
        // EXPECT rather than ASSERT, so the file is still read; the engine's errors go into the
        // message.
        EXPECT_EQ(result, AExpectedResult) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
        return ReadFile(Path(QStringLiteral("out.sql")));
    }

    TScratchDatabase Db{QStringLiteral("backup")};
    std::unique_ptr<TConnectionInfoItem> Profile;
    QTemporaryDir Dir;
    // The engine is built at member initialisation, before SetUp installs the profile.
    TVaultrix Engine{GetConnectionWorker()};
    QStringList Events;
};

// What every backup script starts with.
inline const QByteArray ScriptHeader =
    QByteArrayLiteral("\xEF\xBB\xBF"
                      "SET NAMES utf8mb4;\r\nSET FOREIGN_KEY_CHECKS=0;\r\nSET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\";\r\n"
                      "SET time_zone = '+00:00';\r\n\r\n\r\n");

class TVaultrixScriptTest : public TVaultrixFixture
{
};

inline const QByteArray GoodBackup = QByteArrayLiteral("-- a good backup the user already has\r\n");

struct TFileState
{
    QByteArray Bytes;
    // Only permission and special bits (st_mode & 07777) are kept.
    mode_t Mode = 0;
    // A changed inode shows the file was replaced rather than rewritten in place.
    ino_t Inode = 0;
    bool operator==(const TFileState &) const = default;
};

inline TFileState StateOf(const QString &AFileName)
{
    TFileState state;
    struct stat status;
    // A missing file gives the default state: no bytes, mode 0, inode 0.
    if (::stat(QFile::encodeName(AFileName).constData(), &status) != 0)
        return state;
    QFile file(AFileName);
    state.Bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    state.Mode = status.st_mode & 07777;
    state.Inode = status.st_ino;
    return state;
}

inline void WriteFile(const QString &AFileName, const QByteArray &ABytes, mode_t AMode)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ABytes);
    file.close();
    ::chmod(QFile::encodeName(AFileName).constData(), AMode);
}

inline QStringList StagingFiles(const QString &AFolder)
{
    // Hidden is needed because the pattern's names start with a dot.
    return QDir(AFolder).entryList({QStringLiteral(".vaultrix-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

inline bool MakeLink(const QString &ATarget, const QString &ALink)
{
    return ::symlink(QFile::encodeName(ATarget).constData(), QFile::encodeName(ALink).constData()) == 0;
}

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
        // An id of 0 stops the test before any KILL is sent.
        ASSERT_NE(id, 0UL);
        Db.Exec(QStringLiteral("KILL CONNECTION %1").arg(id));
    }
};
