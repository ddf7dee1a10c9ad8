#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "VaultrixTestSupport.h"

class TRoundTripTest : public TVaultrixFixture
{
};

// Every column kind, backed up by Vaultrix and restored by Vaultrix, comes back as it was and as
// the stock client restores it from the same script.
TEST_F(TRoundTripTest, BackupRestoredByVaultrixEqualsTheSourceAndTheStockClient)
{
    LoadFidelityFixture(Db);
    GetConnectionWorker()->GetConnectionParameters();
    const QStringList tables = GetConnectionWorker()->GetTableNameList();
    const QString script = Path(QStringLiteral("fidelity.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, tables)) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    const QString source = DatabaseFingerprint(Db);

    TScratchDatabase restored(QStringLiteral("roundtrip"));
    RestoreWithVaultrix(restored, script);
    EXPECT_EQ(FirstDifference(DatabaseFingerprint(restored), source), QString());

    TScratchDatabase stock(QStringLiteral("roundstock"));
    ASSERT_EQ(RunMariaDbClient(stock.Name(), script), QString());
    EXPECT_EQ(FirstDifference(DatabaseFingerprint(restored), DatabaseFingerprint(stock)), QString());

    // Over the tables and the view that the first restore left, the script gives the same again.
    RestoreWithVaultrix(restored, script);
    EXPECT_EQ(FirstDifference(DatabaseFingerprint(restored), source), QString());
}
