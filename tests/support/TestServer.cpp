#include "TestServer.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

const TTestServer &TTestServer::Get()
{
    static const TTestServer server = [] {
        TTestServer s;
        s.Host = qEnvironmentVariable("VAULTRIX_TEST_HOST");
        s.Port = qEnvironmentVariable("VAULTRIX_TEST_PORT");
        s.Socket = qEnvironmentVariable("VAULTRIX_TEST_SOCKET");
        s.User = qEnvironmentVariable("VAULTRIX_TEST_USER");
        s.Password = qEnvironmentVariable("VAULTRIX_TEST_PASSWORD");
        return s;
    }();
    if (server.Port.isEmpty() || server.User.isEmpty()) {
        const char *message = "No test server: VAULTRIX_TEST_PORT and VAULTRIX_TEST_USER are not set. "
                              "Run the tests with scripts/test, which starts a private MariaDB server.";
        std::fputs(message, stderr);
        std::fputs("\n", stderr);
        throw std::runtime_error(message);
    }
    return server;
}

TMySqlConnectOptions TestServerOptions(const QString &ADatabase)
{
    const TTestServer &server = TTestServer::Get();
    TMySqlConnectOptions options;
    options.HostName = server.Host;
    options.Port = server.Port;
    options.Login = server.User;
    options.Password = server.Password;
    options.DBName = ADatabase;
    return options;
}

TScratchDatabase::TScratchDatabase(const QString &AName)
{
    static QAtomicInt counter;
    FName = QStringLiteral("t_%1_%2_%3").arg(AName).arg(getpid()).arg(counter.fetchAndAddRelaxed(1));
    FAdmin.Open(TestServerOptions());
    FAdmin.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QuoteIdentifier(FName)));
    FAdmin.Execute(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
                       .arg(QuoteIdentifier(FName)));
    FAdmin.Execute(QStringLiteral("USE %1").arg(QuoteIdentifier(FName)));
}

TScratchDatabase::~TScratchDatabase()
{
    try {
        FAdmin.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QuoteIdentifier(FName)));
    } catch (const std::exception &) {
        // A broken server already failed the test; nothing more to clean up.
    }
}

std::unique_ptr<TConnectionInfoItem> TScratchDatabase::MakeProfile() const
{
    auto item = std::make_unique<TConnectionInfoItem>();
    item->SetConnectionName(FName);
    item->SetConnectOptions(TestServerOptions(FName));
    return item;
}

QString TScratchDatabase::Rows(const QString &ASQL)
{
    TMySqlQuery query(&FAdmin);
    query.Open(ASQL);
    QStringList rows;
    while (!query.Eof()) {
        QStringList cells;
        for (int i = 0; i < query.FieldCount(); ++i)
            cells << (query.IsNull(i) ? QStringLiteral("\\N") : query.AsString(i));
        rows << cells.join(QLatin1Char('\t'));
        query.Next();
    }
    return rows.join(QLatin1Char('\n'));
}
