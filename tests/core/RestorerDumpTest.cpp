#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "TestServer.h"

// A script written by mariadb-dump with its default options: comment lines, conditional comments,
// LOCK TABLES, multi-line CREATE TABLE and INSERT statements, a view through its stand-in table.
TEST(TRestorerDumpTest, MariaDbDumpScriptRestoresWithEqualData)
{
    TScratchDatabase source(QStringLiteral("dumpsrc"));
    LoadFidelityFixture(source);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("dump.sql"));
    ASSERT_EQ(RunMariaDbDump(source.Name(), script), QString());
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dump = file.readAll();
    for (const char *feature :
         {"\n-- Dumping data for table", "\n/*!40101 SET NAMES utf8mb4 */;\n", "\nLOCK TABLES `",
          "\nCREATE TABLE `t_text` (\n", "\n/*!50001 CREATE VIEW", "\nINSERT INTO `t_many` VALUES\n"})
        EXPECT_TRUE(dump.contains(feature)) << "the dump no longer shows " << feature;

    TScratchDatabase target(QStringLiteral("dumpdst"));
    RestoreWithVaultrix(target, script);
    // mariadb-dump writes FLOAT with six digits, so the reference is what the stock client makes of
    // the same script, not the source.
    TScratchDatabase stock(QStringLiteral("dumpstock"));
    ASSERT_EQ(RunMariaDbClient(stock.Name(), script), QString());
    EXPECT_EQ(FirstDifference(DatabaseFingerprint(target), DatabaseFingerprint(stock)), QString());
}
