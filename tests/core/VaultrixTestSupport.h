#pragma once

#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uManifest.h"
#include "uVaultrix.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    TManifest manifest;
    for (const TExpectedTable &table : ATables) {
        TContentHash hash;
        for (const QByteArray &row : table.Rows)
            hash.AddRow(row.constData(), row.size());
        manifest.Tables.append(TManifestTable{table.Name, table.Rows.size(), hash.ToHex()});
    }
    manifest.Objects = AObjects;
    const QByteArray body = ABody + ManifestHead(manifest);
    TStreamHash hash;
    hash.Update(body.constData(), body.size());
    return body + ManifestSeal(body.size(), hash.DigestHex());
}

// A backup engine pointed at a scratch database, recording every progress call.
class TVaultrixFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Profile = Db.MakeProfile();
        GetConnectionWorker()->SetConnectionInfoItem(Profile.get());
        Engine.SetOnStartProgress([this](int AValue) { Events << QStringLiteral("start %1").arg(AValue); });
        Engine.SetOnProgress([this](int AValue) { Events << QStringLiteral("progress %1").arg(AValue); });
        Engine.SetOnFinishProgress([this](int AValue) { Events << QStringLiteral("finish %1").arg(AValue); });
    }
    void TearDown() override { GetConnectionWorker()->SetConnectionInfoItem(nullptr); }

    QString Path(const QString &AName) const { return Dir.filePath(AName); }

    static QByteArray ReadFile(const QString &AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

    // Runs a backup into out.sql and returns the file's bytes.
    QByteArray Backup(const QStringList &ATables, bool AExpectedResult = true)
    {
        Events.clear();
        const bool result = Engine.CreateBackup(Path(QStringLiteral("out.sql")), ATables);
        EXPECT_EQ(result, AExpectedResult) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
        return ReadFile(Path(QStringLiteral("out.sql")));
    }

    TScratchDatabase Db{QStringLiteral("backup")};
    std::unique_ptr<TConnectionInfoItem> Profile;
    QTemporaryDir Dir;
    TVaultrix Engine{GetConnectionWorker()};
    QStringList Events;
};
