// Runs one backup with the engine, without the window, for bench/backup.
//   backup_driver HOST PORT USER PASSWORD DATABASE FILE [TABLE...]
// Without tables it backs up every table of the database. Prints the errors; exit status 1 on any.
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uTextFile.h"
#include "uVaultrix.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) {
        std::fputs("usage: backup_driver HOST PORT USER PASSWORD DATABASE FILE [TABLE...]\n", stderr);
        return 2;
    }
    TConnectionInfoItem profile;
    profile.SetSQL_HostName(args[1]);
    profile.SetSQL_Port(args[2]);
    profile.SetSQL_Login(args[3]);
    profile.SetSQL_Passw(args[4]);
    profile.SetSQL_DBName(args[5]);
    TConnectionWorker *worker = GetConnectionWorker();
    worker->SetConnectionInfoItem(&profile);
    QStringList tables = args.mid(7);
    try {
        if (tables.isEmpty()) {
            worker->GetConnectionParameters();
            tables = worker->GetTableNameList();
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(ErrorMessage(error)));
        return 1;
    }
    TVaultrix *vaultrix = GetVaultrix();
    const bool done = vaultrix->CreateBackup(args[6], tables);
    for (const QString &error : vaultrix->ErrorList())
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return done && !vaultrix->WasError() ? 0 : 1;
}
