/*
 * Checks a backup script file in one of two ways and turns the result into the command's exit
 * status. RunVerify parses the options and picks the way. With no connection option, scratch
 * database or timeout given, VerifyOffline only reads the file. Otherwise VerifyOnServer connects,
 * restores the file into a scratch database under a watch, and reads the tables back. Each way
 * prints a line naming the file and its result, on standard output for success and on standard
 * error otherwise.
 */
#include "uCliVerify.h"

#include "uCliCommon.h"
#include "uCliProgress.h"
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uScriptCheck.h"
#include "uScriptVerify.h"

#include <QCommandLineParser>

#include <atomic>
#include <memory>

namespace {
// The check of the file alone: 0 for a complete backup, 1 with the first fault.
int VerifyOffline(const QString &AFileName)
{
    TCliProgress progress(QStringLiteral("% read"));
    progress.Start(100);
    const TScriptCheck check = CheckScriptFile(
        AFileName, CancelFlag(), [&progress](double AFraction) { progress.Step(static_cast<int>(AFraction * 100)); });
    // The progress line is cleared before any result is printed, so the two do not share a line.
    progress.Clear();
    if (check.State == TScriptState::Cancelled) {
        PrintErr(QStringLiteral("vaultrix-cli: the check was cancelled\n"));
        return ecCanceled;
    }
    const QString line = AFileName + QStringLiteral(": ") + DescribeScriptCheck(check) + QLatin1Char('\n');
    if (check.State != TScriptState::Complete) {
        PrintErr(line);
        return ecRunErrors;
    }
    PrintOut(line);
    return ecSuccess;
}

// The check, then a restore into a scratch database and every table read back.
int VerifyOnServer(const QCommandLineParser &AParser, const QString &AFileName)
{
    const int timeout = TimeoutSeconds(AParser);
    std::unique_ptr<TConnectionInfoItem> adHoc;
    TConnectionInfoItem *profile = ChooseProfile(AParser, adHoc, false, false);
    // The profile is copied and its database name cleared on the copy only, so the server
    // connection opens on no database and the chosen profile keeps its name.
    TConnectionInfoItem server(*profile);
    server.SetSQL_DBName(QString());
    Connect(AParser, &server, QString(), timeout);

    // The watch raises this flag on Ctrl-C or a silent server; the restore and the read-back look at it.
    std::atomic<bool> stop = false;
    TScriptVerifier verifier(GetConnectionWorker());
    verifier.SetScratchDatabase(AParser.value(QStringLiteral("scratch-database")));
    verifier.SetCancelSource(&stop);
    bool verified = false;
    bool timedOut = false;
    {
        // The block limits the watch's life, so it has ended before the worker is let go and the
        // results are printed.
        TRunWatch watch([&stop] { stop = true; }, GetConnectionWorker()->MakeStatementStopper(), timeout);
        verifier.SetOnStep([&watch](const QString &) { watch.Touch(); });
        verified = verifier.Verify(AFileName);
        watch.Finished();
        timedOut = watch.TimedOut();
    }
    // The worker drops its pointer to the local copy of the profile before that copy goes out of
    // scope.
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    for (const QString &line : verifier.Differences() + verifier.ErrorList().mid(1))
        PrintErr(line + QLatin1Char('\n'));
    // A silent server also raises the stop flag, so the timeout is tested before WasCanceled to
    // keep it from being reported as a cancel.
    if (timedOut) {
        PrintErr(QStringLiteral("vaultrix-cli: the server did not answer for %1 seconds, so the verify was stopped. "
                                "Check that the server is running, or allow more time with --timeout.\n")
                     .arg(timeout));
        return ecRunErrors;
    }
    const QString line = AFileName + QStringLiteral(": ") + verifier.Summary() + QLatin1Char('\n');
    if (verifier.WasCanceled()) {
        PrintErr(line);
        return ecCanceled;
    }
    if (!verified) {
        PrintErr(line);
        return ecRunErrors;
    }
    PrintOut(line);
    return ecSuccess;
}
} // namespace

int RunVerify(const QStringList &AArguments)
{
    QCommandLineParser parser;
    AddConnectionOptions(parser);
    parser.addOption(QCommandLineOption(QStringLiteral("scratch-database"), QString(), QStringLiteral("name")));
    if (!ParseScriptCommand(parser, QStringLiteral("verify"), AArguments))
        return ecSuccess;
    // The server connection is opened with no database name, so a --database value would have no
    // use here.
    if (parser.isSet(OptDatabase))
        throw EUsageError(QStringLiteral("verify restores into a scratch database of its own: give "
                                         "--scratch-database NAME instead of --database"));
    if (parser.isSet(QStringLiteral("scratch-database")) &&
        parser.value(QStringLiteral("scratch-database")).trimmed().isEmpty())
        throw EUsageError(QStringLiteral("--scratch-database names no database"));
    const QString fileName = parser.positionalArguments().first();
    InstallCancelSignal();
    // Any connection option or --timeout selects the server way. For example, --host alone is
    // enough.
    bool server = parser.isSet(QStringLiteral("scratch-database")) || parser.isSet(OptTimeout);
    for (const QString &name : {OptProfile, OptHost, OptPort, OptUser})
        server = server || parser.isSet(name);
    return server ? VerifyOnServer(parser, fileName) : VerifyOffline(fileName);
}
