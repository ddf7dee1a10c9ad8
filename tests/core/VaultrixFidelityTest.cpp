#include "FidelityFixture.h"
#include "VaultrixTestSupport.h"

class TVaultrixFidelityTest : public TVaultrixFixture
{
};

TEST_F(TVaultrixFidelityTest, StockClientRestoresEveryTableAsItWas)
{
    LoadFidelityFixture(Db);
    GetConnectionWorker()->GetConnectionParameters();
    const QStringList tables = GetConnectionWorker()->GetTableNameList();
    ASSERT_GE(tables.size(), 15);
    const QString script = Path(QStringLiteral("fidelity.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, tables)) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Engine.WasError());

    TScratchDatabase restored(QStringLiteral("restored"));
    const QString clientError = RunMariaDbClient(restored.Name(), script);
    ASSERT_TRUE(clientError.isEmpty()) << clientError.toStdString();
    EXPECT_EQ(DatabaseFingerprint(restored), DatabaseFingerprint(Db));

    // Restoring over the tables and the view that the first restore left is the same as into an empty database.
    ASSERT_TRUE(RunMariaDbClient(restored.Name(), script).isEmpty());
    EXPECT_EQ(DatabaseFingerprint(restored), DatabaseFingerprint(Db));
}
