// Restores one script into one database with the restore engine, for bench/restore.
// Usage: restore_driver DATABASE SCRIPT; the server comes from VAULTRIX_TEST_HOST, _PORT, _USER
// and _PASSWORD, as scripts/mariadb-server prints them.
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: restore_driver DATABASE SCRIPT\n", stderr);
        return 2;
    }
    TConnectionInfoItem profile;
    profile.SetSQL_HostName(qEnvironmentVariable("VAULTRIX_TEST_HOST"));
    profile.SetSQL_Port(qEnvironmentVariable("VAULTRIX_TEST_PORT"));
    profile.SetSQL_Login(qEnvironmentVariable("VAULTRIX_TEST_USER"));
    profile.SetSQL_Passw(qEnvironmentVariable("VAULTRIX_TEST_PASSWORD"));
    profile.SetSQL_DBName(args[1]);
    GetConnectionWorker()->SetConnectionInfoItem(&profile);

    TRestorer *restorer = GetRestorer();
    const bool ok = restorer->CreateRestore(args[2]);
    std::fprintf(stderr, "restore_driver: %d lines, %lld errors\n", restorer->RowCounter(),
                 static_cast<long long>(restorer->ErrorList().size()));
    for (const QString &error : restorer->ErrorList().mid(0, 10))
        std::fprintf(stderr, "  %s\n", qPrintable(error.left(500)));
    return ok ? 0 : 1;
}
