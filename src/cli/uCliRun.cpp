#include "uCliRun.h"

#include "uAppSettings.h"
#include "uCliCommon.h"
#include "uCliHelp.h"
#include "uCliProgress.h"
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uReport.h"
#include "uRestorer.h"
#include "uRunLog.h"
#include "uRunner.h"
#include "uUtils.h"
#include "uVaultrix.h"

#include <QCommandLineParser>
#include <QEventLoop>

#include <functional>
#include <memory>
#include <optional>

namespace {
const QString OptTables = QStringLiteral("tables");
const QString OptTable = QStringLiteral("table");
const QString OptOutput = QStringLiteral("output");

int Report(const TRunReport &AReport);

// Runs one backup or restore (AStart starts it on ARunner) and waits for its end under a watch.
// The start, step and detail callbacks pass a pending Ctrl-C on at once, so that a table read while
// it came is cut out as with the window's Cancel; the watch does so from its own thread as well, for
// the moments between them. The finish callback does not: the run is complete by then. Ends with the
// run log's block and, after a time-out, its message.
int RunWatched(const QString &AOperation, int ATimeout, const std::function<void(TRunner &)> &AStart)
{
    TRunner runner(QStringLiteral("vaultrix-cli"), CliSettings(), GetConnectionWorker());
    TCliProgress progress(AOperation == QLatin1String("backup") ? QStringLiteral("tables") : QStringLiteral("% read"));
    TRunWatch watch([&runner] { runner.Cancel(); }, GetConnectionWorker()->MakeStatementStopper(), ATimeout);
    auto passOnCancel = [&runner] {
        if (CancelRequested())
            runner.Cancel();
    };
    // A restore's steps are lines read from the file, not answers of the server: only the start
    // and the details (each statement, each table) tell the watch that the server is answering.
    runner.SetHooks({[&](int AValue) {
                         watch.Touch();
                         progress.Start(AValue);
                         passOnCancel();
                     },
                     [&](int AValue) {
                         progress.Step(AValue);
                         passOnCancel();
                     },
                     [&](int AValue) {
                         watch.Finished();
                         progress.Step(AValue);
                     },
                     [&](const TRunDetail &ADetail) {
                         watch.Touch();
                         progress.Detail(ADetail);
                         passOnCancel();
                     }});
    runner.SetOnEnding([&](TRunReport &AReport, QStringList &AErrors) {
        watch.Finished();
        progress.Clear();
        if (!watch.TimedOut())
            return;
        const QString message =
            QStringLiteral("the server did not answer for ") + QString::number(ATimeout) +
            QStringLiteral(" seconds, so the run was stopped") +
            (GetConnectionWorker()->ConnectionCut() ? QStringLiteral(" and the connection to it closed") : QString()) +
            QStringLiteral(". Check that the server is running and that no lock or long "
                           "statement holds it, or allow more time with --timeout.");
        AErrors.removeAll(AbandonedConnectionMessage);
        AErrors << message;
        AReport = {TRunOutcome::Failed, {}};
        PrintErr(QStringLiteral("vaultrix-cli: ") + message + QLatin1Char('\n'));
    });
    QEventLoop loop;
    QObject::connect(&runner, &TRunner::finished, &loop, &QEventLoop::quit);
    AStart(runner);
    // An application-wide exit also ends the loop; the run must still be waited for.
    while (runner.Running())
        loop.exec();
    if (!runner.LogNote().isEmpty())
        PrintErr(QStringLiteral("vaultrix-cli: ") + runner.LogNote() + QLatin1Char('\n'));
    return Report(runner.Report());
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

// The tables of --tables lists and --table names, in the order given: a list is split at its
// commas and its names trimmed, a --table name is taken exactly as written (a comma, blanks).
QStringList NamedTables(const QCommandLineParser &AParser)
{
    const QStringList lists = AParser.values(OptTables);
    const QStringList names = AParser.values(OptTable);
    qsizetype list = 0;
    qsizetype name = 0;
    QStringList tables;
    for (const QString &option : AParser.optionNames()) {
        if (option == OptTables) {
            tables << SplitTableList(lists.at(list++));
        } else if (option == OptTable) {
            const QString &table = names.at(name++);
            if (table.isEmpty())
                throw EUsageError(QStringLiteral("--table names no table"));
            tables << table;
        }
    }
    return tables;
}

// --connections: 2 unless given, else a number from 1 to AMost.
int ConnectionCount(const QCommandLineParser &AParser, int AMost)
{
    if (!AParser.isSet(QStringLiteral("connections")))
        return 2;
    const QString value = AParser.value(QStringLiteral("connections"));
    bool ok = false;
    const int connections = value.toInt(&ok);
    if (!ok || connections < 1 || connections > AMost)
        throw EUsageError(QStringLiteral("--connections takes a number from 1 to %1, not \"").arg(AMost) + value +
                          QLatin1Char('"'));
    return connections;
}

// --definer: keep unless given, else keep, login or none.
TDefinerPolicy DefinerOption(const QCommandLineParser &AParser)
{
    if (!AParser.isSet(QStringLiteral("definer")))
        return TDefinerPolicy::Keep;
    const QString value = AParser.value(QStringLiteral("definer"));
    const std::optional<TDefinerPolicy> policy = ParseDefinerPolicy(value);
    if (!policy)
        throw EUsageError(QStringLiteral("--definer takes keep, login or none, not \"") + value + QLatin1Char('"'));
    return *policy;
}

// restore --dry-run: the first pass alone, on the connection the command made; prints the statements
// read and what the restore would do otherwise than the script says. Nothing is sent that changes the
// server, so nothing is logged as a run.
int PreviewRestore(TRestorer &AEngine, const QString &AFileName)
{
    TRestorePreview preview;
    {
        TCliProgress progress(QStringLiteral("% read"));
        progress.Start(TRestorer::ProgressScale);
        // A Ctrl-C reaches the engine through its cancel source.
        AEngine.SetOnProgress([&progress](int AValue) { progress.Step(AValue); });
        try {
            preview = AEngine.Preview(AFileName);
        } catch (const std::exception &error) {
            AEngine.SetOnProgress(nullptr);
            throw ECommandError(AFileName + QStringLiteral(": ") + ErrorMessage(error), ecRunErrors);
        }
        AEngine.SetOnProgress(nullptr);
    }
    if (preview.Canceled) {
        PrintErr(QStringLiteral("vaultrix-cli: the dry run was cancelled\n"));
        return ecCanceled;
    }
    const QString findings = DescribePreview(preview);
    PrintOut(AFileName +
             (preview.Statements == 1 ? QStringLiteral(": 1 statement read, nothing run. ")
                                      : QStringLiteral(": %1 statements read, nothing run. ").arg(preview.Statements)) +
             (findings.isEmpty() ? QStringLiteral("The restore would run the script as written.") : findings) +
             QLatin1Char('\n'));
    if (preview.ScriptFault.isEmpty())
        return ecSuccess;
    PrintErr(AFileName + QStringLiteral(": ") + preview.ScriptFault + QLatin1Char('\n'));
    return ecRunErrors;
}

// A backup or restore that ends before its run (no connection, no such database) is logged as a
// failed run with the reason, as a run's own failures are; the caller then ends the command as before.
void LogEndBeforeRun(const QString &AOperation, const TConnectionInfoItem *AProfile, const QString &AFileName,
                     const QString &ADatabase, const std::exception &AError)
{
    const QString note = LogFailedStart(*CliSettings(), QStringLiteral("vaultrix-cli"), AOperation, AProfile, AFileName,
                                        ErrorMessage(AError), ADatabase);
    if (!note.isEmpty())
        PrintErr(QStringLiteral("vaultrix-cli: ") + note + QLatin1Char('\n'));
}
} // namespace

int RunBackup(const QStringList &AArguments)
{
    QCommandLineParser parser;
    AddConnectionOptions(parser);
    parser.addOption(QCommandLineOption(OptTables, QString(), QStringLiteral("list")));
    parser.addOption(QCommandLineOption(OptTable, QString(), QStringLiteral("name")));
    parser.addOption(QCommandLineOption(OptOutput, QString(), QStringLiteral("file")));
    parser.addOption(QCommandLineOption(QStringLiteral("skip-routines")));
    parser.addOption(QCommandLineOption(QStringLiteral("verify")));
    parser.addOption(QCommandLineOption(QStringLiteral("connections"), QString(), QStringLiteral("N")));
    ParseCommand(parser, QStringLiteral("backup"), AArguments);
    if (parser.isSet(QStringLiteral("help"))) {
        PrintOut(HelpText(QStringLiteral("backup")));
        return ecSuccess;
    }
    if (!parser.positionalArguments().isEmpty())
        throw EUsageError(QStringLiteral("unexpected argument \"") + parser.positionalArguments().first() +
                          QLatin1Char('"'));
    QString fileName = parser.value(OptOutput);
    if (parser.isSet(OptOutput) && fileName.trimmed().isEmpty())
        throw EUsageError(QStringLiteral("--output names no file"));
    if (const QString fault = FileNameEdgeFault(fileName); !fault.isEmpty())
        throw EUsageError(QStringLiteral("--output: ") + fault);
    const bool someTables = parser.isSet(OptTables) || parser.isSet(OptTable);
    QStringList tables = NamedTables(parser);
    const int timeout = TimeoutSeconds(parser);
    const int connections = ConnectionCount(parser, 2);

    InstallCancelSignal();
    std::unique_ptr<TConnectionInfoItem> adHoc;
    TConnectionInfoItem *profile = ChooseProfile(parser, adHoc);
    try {
        Connect(parser, profile, profile->SQL_DBName(), timeout);
        if (!someTables)
            tables = GetConnectionWorker()->GetTableNameList();
    } catch (const std::exception &error) {
        LogEndBeforeRun(QStringLiteral("backup"), profile, fileName, QString(), error);
        throw;
    }
    if (fileName.isEmpty())
        fileName = GetDefaultBackupFileName();

    TVaultrix *engine = GetVaultrix();
    engine->SetReadConnections(connections);
    // Nobody to ask on a command line: say why the file failed and answer No, so the run fails.
    engine->SetOnConfirm([](const QString &AReason, const QString &AFileName) {
        PrintErr(MessageLineStart() + QStringLiteral("vaultrix-cli: Can't create file [") + AFileName +
                 QStringLiteral("]: ") + AReason.simplified() + QLatin1Char('\n'));
        return false;
    });
    return RunWatched(QStringLiteral("backup"), timeout, [&](TRunner &ARunner) {
        ARunner.StartBackup(engine, {fileName, tables, !parser.isSet(QStringLiteral("skip-routines")),
                                     parser.isSet(QStringLiteral("verify"))});
    });
}

int RunRestore(const QStringList &AArguments)
{
    QCommandLineParser parser;
    AddConnectionOptions(parser);
    parser.addOption(QCommandLineOption(QStringLiteral("create-database")));
    parser.addOption(QCommandLineOption(QStringLiteral("clear")));
    parser.addOption(QCommandLineOption(QStringLiteral("connections"), QString(), QStringLiteral("N")));
    parser.addOption(QCommandLineOption(QStringLiteral("allow-other-databases")));
    parser.addOption(QCommandLineOption(QStringLiteral("definer"), QString(), QStringLiteral("policy")));
    parser.addOption(QCommandLineOption(QStringLiteral("dry-run")));
    if (!ParseScriptCommand(parser, QStringLiteral("restore"), AArguments))
        return ecSuccess;
    const int timeout = TimeoutSeconds(parser);
    const int connections = ConnectionCount(parser, TRestorer::MaxConnections);
    const TDefinerPolicy definer = DefinerOption(parser);

    InstallCancelSignal();
    std::unique_ptr<TConnectionInfoItem> adHoc;
    TConnectionInfoItem *profile = ChooseProfile(parser, adHoc, true);
    const QString database = parser.isSet(OptDatabase) ? parser.value(OptDatabase) : profile->SQL_DBName();
    if (database.isEmpty())
        throw EUsageError(QStringLiteral("--database names no database"));
    const bool create = parser.isSet(QStringLiteral("create-database"));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    if (dryRun && parser.isSet(QStringLiteral("clear")))
        throw EUsageError(QStringLiteral("--dry-run changes nothing, so it cannot --clear"));
    // The server alone is checked first: the database may be one to create, and the engine opens it.
    TConnectionInfoItem server(*profile);
    server.SetSQL_DBName(QString());
    const QString fileName = parser.positionalArguments().first();
    try {
        Connect(parser, &server, database, timeout);
        if (!create && !CountDatabaseObjects(*GetConnectionWorker()->Connection(), database).Exists)
            throw ECommandError(QStringLiteral("there is no database \"") + database +
                                QStringLiteral("\" on the server; add --create-database to create it"));
    } catch (const std::exception &error) {
        if (!dryRun)
            LogEndBeforeRun(QStringLiteral("restore"), profile, fileName, database, error);
        throw;
    }

    TRestorer *engine = GetRestorer();
    engine->SetConnections(connections);
    engine->SetAllowOtherDatabases(parser.isSet(QStringLiteral("allow-other-databases")));
    engine->SetCancelSource(CancelFlag());
    if (dryRun) {
        engine->SetDatabase(database);
        engine->SetDefinerPolicy(definer);
        const int status = PreviewRestore(*engine, fileName);
        GetConnectionWorker()->SetConnectionInfoItem(nullptr);
        return status;
    }
    const int status = RunWatched(QStringLiteral("restore"), timeout, [&](TRunner &ARunner) {
        ARunner.StartRestore(engine, {fileName, database, create, parser.isSet(QStringLiteral("clear")), definer});
    });
    // The worker keeps no address of a profile that lived on this stack.
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    return status;
}
