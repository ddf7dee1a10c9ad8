#include "uCliRun.h"

#include "uCliCommon.h"
#include "uCliHelp.h"
#include "uCliProgress.h"
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uReport.h"
#include "uRestorer.h"
#include "uTextFile.h"
#include "uUtils.h"
#include "uVaultrix.h"

#include <QCommandLineParser>

#include <memory>

namespace {
const QString OptProfile = QStringLiteral("profile");
const QString OptHost = QStringLiteral("host");
const QString OptPort = QStringLiteral("port");
const QString OptUser = QStringLiteral("user");
const QString OptDatabase = QStringLiteral("database");

void AddConnectionOptions(QCommandLineParser &AParser)
{
    for (const QString &name : {OptProfile, OptHost, OptPort, OptUser, OptDatabase})
        AParser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
}

// The stored profile named by --profile, or one made from the other options (kept alive in AAdHoc).
// A restore may name another database of the profile's server with --database.
TConnectionInfoItem *ChooseProfile(const QCommandLineParser &AParser, std::unique_ptr<TConnectionInfoItem> &AAdHoc,
                                   bool ADatabaseWithProfile = false)
{
    const bool direct = AParser.isSet(OptHost) || AParser.isSet(OptPort) || AParser.isSet(OptUser) ||
                        (AParser.isSet(OptDatabase) && !ADatabaseWithProfile);
    if (AParser.isSet(OptProfile)) {
        if (direct)
            throw EUsageError(ADatabaseWithProfile
                                  ? QStringLiteral("--profile cannot be combined with --host, --port or --user")
                                  : QStringLiteral("--profile cannot be combined with --host, --port, --user or "
                                                   "--database"));
        TConnectionInfoItem *profile = FindProfile(AParser.value(OptProfile));
        if (!profile)
            throw EUsageError(QStringLiteral("there is no profile named \"") + AParser.value(OptProfile) +
                              QStringLiteral("\" (\"vaultrix-cli profiles\" lists them)"));
        return profile;
    }
    if (!direct)
        throw EUsageError(QStringLiteral("say which database: --profile NAME, or --host, --user and --database"));
    for (const QString &name : {OptHost, OptUser, OptDatabase})
        if (!AParser.isSet(name))
            throw EUsageError(QStringLiteral("--") + name + QStringLiteral(" is missing"));
    try {
        ParseMySqlPort(AParser.value(OptPort));
    } catch (const std::exception &error) {
        throw EUsageError(ErrorMessage(error));
    }
    AAdHoc = std::make_unique<TConnectionInfoItem>();
    AAdHoc->SetSQL_HostName(AParser.value(OptHost));
    AAdHoc->SetSQL_Port(AParser.value(OptPort));
    AAdHoc->SetSQL_Login(AParser.value(OptUser));
    AAdHoc->SetSQL_DBName(AParser.value(OptDatabase));
    AAdHoc->SetSQL_Passw(ReadPassword(QStringLiteral("Password for ") + AAdHoc->SQL_Login() + QStringLiteral(": ")));
    return AAdHoc.get();
}

// Connects the worker to the profile first, so that a wrong address or password ends the command
// with status 2 before any run begins.
void Connect(TConnectionInfoItem *AProfile, const QString &ADatabase)
{
    GetConnectionWorker()->SetConnectionInfoItem(AProfile);
    try {
        GetConnectionWorker()->GetConnectionParameters();
    } catch (const std::exception &error) {
        const QString port = AProfile->SQL_Port().isEmpty() ? QString() : QLatin1Char(':') + AProfile->SQL_Port();
        throw ECommandError(QStringLiteral("cannot connect to database \"") + ADatabase + QStringLiteral("\" on ") +
                            AProfile->SQL_HostName() + port + QStringLiteral(": ") + ErrorMessage(error));
    }
}

// The start and step callbacks pass a pending Ctrl-C on to the engine, which looks at its flag
// once per step. The finish callback does not: the run is complete by then, and a cancel flag
// raised after it would report a finished run as cancelled.
template <class TEngine>
void BindProgress(TEngine *AEngine, TCliProgress *AProgress, void (TEngine::*ACancel)(QObject *))
{
    auto watch = [=](void (TCliProgress::*AStep)(int)) {
        return [=](int AValue) {
            (AProgress->*AStep)(AValue);
            if (CancelRequested())
                (AEngine->*ACancel)(nullptr);
        };
    };
    AEngine->SetOnStartProgress(watch(&TCliProgress::Start));
    AEngine->SetOnProgress(watch(&TCliProgress::Step));
    AEngine->SetOnFinishProgress([AProgress](int AValue) { AProgress->Step(AValue); });
}

// The result page's lines, without the blank the page puts before its own texts.
int Report(const TRunReport &AReport)
{
    const bool ok = AReport.Outcome == TRunOutcome::Succeeded;
    for (const QString &line : AReport.Lines) {
        const QString text = (line.startsWith(QLatin1Char(' ')) ? line.mid(1) : line) + QLatin1Char('\n');
        ok ? PrintOut(text) : PrintErr(text);
    }
    switch (AReport.Outcome) {
    case TRunOutcome::Succeeded: return ecSuccess;
    case TRunOutcome::Failed: return ecRunErrors;
    case TRunOutcome::Canceled: return ecCanceled;
    }
    return ecRunErrors;
}

QStringList SplitTableList(const QString &AText)
{
    QStringList tables;
    for (const QString &name : AText.split(QLatin1Char(',')))
        if (!name.trimmed().isEmpty())
            tables << name.trimmed();
    if (tables.isEmpty())
        throw EUsageError(QStringLiteral("--tables names no table"));
    return tables;
}
} // namespace

int RunBackup(const QStringList &AArguments)
{
    QCommandLineParser parser;
    AddConnectionOptions(parser);
    parser.addOption(QCommandLineOption(QStringLiteral("tables"), QString(), QStringLiteral("list")));
    parser.addOption(QCommandLineOption(QStringLiteral("output"), QString(), QStringLiteral("file")));
    parser.addOption(QCommandLineOption(QStringLiteral("skip-routines")));
    ParseCommand(parser, QStringLiteral("backup"), AArguments);
    if (parser.isSet(QStringLiteral("help"))) {
        PrintOut(HelpText(QStringLiteral("backup")));
        return ecSuccess;
    }
    if (!parser.positionalArguments().isEmpty())
        throw EUsageError(QStringLiteral("unexpected argument \"") + parser.positionalArguments().first() +
                          QLatin1Char('"'));
    QString fileName = parser.value(QStringLiteral("output"));
    if (parser.isSet(QStringLiteral("output")) && fileName.trimmed().isEmpty())
        throw EUsageError(QStringLiteral("--output names no file"));
    const bool someTables = parser.isSet(QStringLiteral("tables"));
    const QStringList named = someTables ? SplitTableList(parser.value(QStringLiteral("tables"))) : QStringList();

    InstallCancelSignal();
    std::unique_ptr<TConnectionInfoItem> adHoc;
    TConnectionInfoItem *profile = ChooseProfile(parser, adHoc);
    Connect(profile, profile->SQL_DBName());
    const QStringList tables = someTables ? named : GetConnectionWorker()->GetTableNameList();
    if (fileName.isEmpty())
        fileName = GetDefaultBackupFileName();

    TVaultrix *engine = GetVaultrix();
    engine->SetIncludeRoutines(!parser.isSet(QStringLiteral("skip-routines")));
    TCliProgress progress(QStringLiteral("tables"));
    BindProgress(engine, &progress, &TVaultrix::OnCancelBackup);
    // Nobody to ask on a command line: say why the file failed and answer No, so the run fails.
    engine->SetOnConfirm([&progress](const QString &AQuestion) {
        progress.Clear();
        PrintErr(QStringLiteral("vaultrix-cli: ") +
                 AQuestion.section(QStringLiteral("\r\n\r\nDo you want"), 0, 0).simplified() + QLatin1Char('\n'));
        return false;
    });
    engine->CreateBackup(fileName, tables);
    progress.Clear();
    return Report(BackupReport(engine->WasCanceled(), engine->WasError(), engine->ErrorList(), engine->FileName(),
                               engine->TableList().size(), engine->RoutineCount()));
}

int RunRestore(const QStringList &AArguments)
{
    QCommandLineParser parser;
    AddConnectionOptions(parser);
    parser.addOption(QCommandLineOption(QStringLiteral("create-database")));
    parser.addOption(QCommandLineOption(QStringLiteral("clear")));
    ParseCommand(parser, QStringLiteral("restore"), AArguments);
    if (parser.isSet(QStringLiteral("help"))) {
        PrintOut(HelpText(QStringLiteral("restore")));
        return ecSuccess;
    }
    if (parser.positionalArguments().size() != 1)
        throw EUsageError(parser.positionalArguments().isEmpty() ? QStringLiteral("the script FILE is missing")
                                                                 : QStringLiteral("give one script FILE only"));

    InstallCancelSignal();
    std::unique_ptr<TConnectionInfoItem> adHoc;
    TConnectionInfoItem *profile = ChooseProfile(parser, adHoc, true);
    const QString database = parser.isSet(OptDatabase) ? parser.value(OptDatabase) : profile->SQL_DBName();
    if (database.isEmpty())
        throw EUsageError(QStringLiteral("--database names no database"));
    const bool create = parser.isSet(QStringLiteral("create-database"));
    // The server alone is checked first: the database may be one to create, and the engine opens it.
    TConnectionInfoItem server(*profile);
    server.SetSQL_DBName(QString());
    Connect(&server, database);
    if (!create && !CountDatabaseObjects(*GetConnectionWorker()->Connection(), database).Exists)
        throw ECommandError(QStringLiteral("there is no database \"") + database +
                            QStringLiteral("\" on the server; add --create-database to create it"));

    TRestorer *engine = GetRestorer();
    engine->SetDatabase(database);
    engine->SetCreateDatabase(create);
    engine->SetClearDatabase(parser.isSet(QStringLiteral("clear")));
    TCliProgress progress(QStringLiteral("lines"));
    BindProgress(engine, &progress, &TRestorer::OnCancelRestore);
    engine->CreateRestore(parser.positionalArguments().first());
    progress.Clear();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    return Report(RestoreReport(engine->WasCanceled(), engine->WasError(), engine->ErrorList(), engine->LineReached()));
}
