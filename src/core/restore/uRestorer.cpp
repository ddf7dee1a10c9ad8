#include "uRestorer.h"

#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uRestorePipeline.h"
#include "uRestoreRouter.h"
#include "uScriptCheck.h"
#include "uScriptReader.h"
#include "uStatementClassifier.h"
#include "uUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {
// The first statements of a script written by our own backup: its tables' rows are distinct by
// construction.
const std::array<QByteArrayView, 4> OwnHeader = {"SET NAMES utf8mb4", "SET FOREIGN_KEY_CHECKS=0",
                                                 "SET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\"",
                                                 "SET time_zone = '+00:00'"};

TSendKind SendKindOf(const TStatementClass &AClass)
{
    if (AClass.ReadsPrevious)
        return TSendKind::Follows;
    switch (AClass.Kind) {
    case TStatementClass::TKind::Transaction: return TSendKind::Transaction;
    case TStatementClass::TKind::Lock: return TSendKind::Lock;
    case TStatementClass::TKind::Unlock: return TSendKind::Unlock;
    case TStatementClass::TKind::Rows: return TSendKind::Rows;
    default: return TSendKind::Alone;
    }
}

QString TooLongMessage(qint64 ALine, qint64 ASize, qint64 ALimit)
{
    return QStringLiteral("The statement that ends at line %1 is %2 bytes long, more than the server accepts "
                          "(max_allowed_packet is %3 bytes); it was not run. Raise max_allowed_packet on the "
                          "server above its size to restore it.")
        .arg(ALine + 1)
        .arg(ASize)
        .arg(ALimit + 1);
}
} // namespace

qint64 TRestorer::StatementLimit(TMySqlConnection &AConnection)
{
    TMySqlQuery query(&AConnection);
    query.Open(QStringLiteral("SELECT @@max_allowed_packet"));
    return query.Eof() ? -1 : QString::fromLatin1(query.Data(0)).toLongLong() - 1;
}

QString NotARegularFileMessage(const QString &AFileName)
{
    return QStringLiteral("[") + AFileName +
           QStringLiteral("] is not a regular file but a folder, a FIFO or a device: choose a script file.");
}

bool TRestorer::CreateRestore(const QString &AFilename)
{
    FWasError = false;
    FWasCanceled = false;
    FErrorList.clear();
    FNoteList.clear();
    FLineReached = 0;
    FRowCounter = 0;
    // QFileInfo follows a symbolic link; a folder, a FIFO or a device is no script.
    const QFileInfo file(AFilename);
    if (!file.isFile()) {
        AddErrorMsg(file.exists() ? NotARegularFileMessage(AFilename) : QStringLiteral("Restore file not exist"));
        return false;
    }
    try {
        // Opened once for the whole run: a file renamed over it meanwhile is not read.
        TScriptReader script(AFilename);
        if (FOnStartProgress)
            FOnStartProgress(ProgressScale);
        Connect();
        FDialect = ReadServerDialect(*FWorker->Connection());
        TRestoreRouter::TSetup setup = ReadSetup();
        // Without a clear the DEFINER accounts are looked for alone; with one, the check of the whole
        // script lists them on its way.
        if (!FClearDatabase && FDefinerPolicy == TDefinerPolicy::Keep && !CheckDefiners(ReadDefiners(script))) {
            // Read, not run: the database is as it was.
            FLineReached = 0;
            return false;
        }
        if (FClearDatabase) {
            // Nothing is dropped before the script is known to be whole and usable.
            if (!CheckScript(script, setup)) {
                // Read, not run: the database is as it was.
                FLineReached = 0;
                return false;
            }
            ClearDatabaseObjects(*FWorker->Connection(), QString::fromUtf8(setup.Database));
            setup = ReadSetup();
            script.Rewind();
        }
        return ExecuteSQL(script, setup);
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + QStringLiteral(" in procedure CreateRestore()"));
        return false;
    }
}

void TRestorer::Connect()
{
    // Another database is reached through the server alone, so that one still to be created is no failure.
    if (FDatabase.isEmpty())
        FWorker->GetConnectionParameters();
    else
        FWorker->ConnectToServer();
    TMySqlConnection *connection = FWorker->Connection();
    if (!FDatabase.isEmpty()) {
        if (FCreateDatabase)
            connection->Execute(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + QuoteIdentifier(FDatabase));
        connection->Execute(QStringLiteral("USE ") + QuoteIdentifier(FDatabase));
    }
}

// Why a script read to its end is not whole, or nothing.
QString TRestorer::ScriptFailure(TScriptReader &AScript, const TStatementSplitter &ASplitter)
{
    // Reading on past the last line finds a NUL that stands right after a break.
    QByteArrayView line;
    if (!AScript.HitNul())
        AScript.NextLine(line);
    if (AScript.HitNul())
        return QStringLiteral("The script holds a NUL byte at line %1; nothing after it was run.")
            .arg(AScript.NulLine() + 1);
    if (ASplitter.Unfinished())
        return QStringLiteral("The script ends inside an unfinished statement that starts at line %1; it was not run.")
            .arg(ASplitter.UnfinishedLine() + 1);
    return QString();
}

// The share of the file read, in bytes as stored (compressed ones for a compressed file).
double TRestorer::Fraction(const TScriptReader &AScript)
{
    const qint64 size = AScript.StoredSize();
    return size > 0 ? qMin(1.0, double(AScript.BytesRead()) / double(size)) : 0.0;
}

// Feeds the script's lines to the splitter, in parts when they are long, so that neither a long
// line nor a long statement is held twice. Calls AOnLine for every line; false when cancelled.
bool TRestorer::ReadStatements(TScriptReader &AScript, TStatementSplitter &ASplitter,
                               const TStatementSplitter::TOnStatement &AOnStatement,
                               const std::function<bool()> &AOnLine)
{
    QByteArrayView part;
    bool continued = false;
    FTextRead = 0;
    FIncomplete = {};
    for (qint64 line = 0;;) {
        bool goesOn = false;
        if (!AScript.NextPart(part, goesOn))
            return true;
        if (!continued) {
            FLineReached = line + 1;
            if (FOnProgress)
                FOnProgress(static_cast<int>(Fraction(AScript) * ProgressScale));
            if (FCancelSource && *FCancelSource)
                FWasCanceled = true;
            if (FWasCanceled)
                return false;
        }
        // Only a line that starts with "--" or follows an INCOMPLETE line costs a look.
        if (!continued && (FIncomplete.Line >= 0 || (part.size() > 1 && part[0] == '-' && part[1] == '-')))
            NoteScriptTail(part, line, !goesOn, ASplitter);
        const qsizetype taken = ASplitter.AddPart(part, line, continued, goesOn, AOnStatement, AScript.BreakBefore());
        continued = goesOn;
        FTextRead += taken + (goesOn ? 0 : 1);
        if (goesOn)
            AScript.PutBack(part.size() - taken);
        else
            ++line;
        if (!AOnLine())
            return true;
    }
}

void TRestorer::NoteScriptTail(QByteArrayView ALine, qint64 AIndex, bool AWhole, const TStatementSplitter &ASplitter)
{
    const QByteArray line = AWhole ? ALine.toByteArray() : QByteArray();
    QString reason;
    if (AWhole && !ASplitter.Unfinished() && ParseIncompleteLine(line, reason)) {
        FIncomplete = {AIndex, reason, false, {}};
        return;
    }
    if (FIncomplete.Line < 0 || (AWhole && line.isEmpty()))
        return;
    TMissingParts missing;
    if (AWhole && AIndex == FIncomplete.Line + 1 && ParseMissingLine(line, missing)) {
        FIncomplete.HasMissing = true;
        FIncomplete.Missing = missing;
        return;
    }
    // More text after it: the line was not the end of an incomplete backup.
    FIncomplete = {};
}

QString TRestorer::IncompleteWarning() const
{
    if (FIncomplete.Line < 0)
        return QString();
    QString text = QStringLiteral("The script is an incomplete backup: it holds only the tables that were finished "
                                  "when the backup stopped because of: ") +
                   FIncomplete.Reason + QStringLiteral(". ");
    const QString missing = DescribeMissing(FIncomplete.Missing);
    if (!FIncomplete.HasMissing)
        text += QStringLiteral("Whatever that backup did not finish is not in the database.");
    else if (missing.isEmpty())
        text += QStringLiteral("It says it lacks nothing that was asked for.");
    else
        text += QStringLiteral("The database lacks what the script lacks: ") + missing + QLatin1Char('.');
    return text + QStringLiteral(" Make a complete backup and restore that for a whole copy.");
}

// One run's reader side: the splitter, the router and the pipeline it feeds, and what it has seen.
struct TRestorer::TRun
{
    TRun(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup,
         const std::vector<TMySqlConnection *> &AConnections, const TMySqlConnectOptions &AOptions,
         std::array<const std::atomic<bool> *, 2> ACancel, const TServerDialect &ADialect, TDefinerPolicy APolicy)
        : Script(AScript), Router(ASetup), Pipeline(AConnections, AOptions, ACancel), Adapter(ADialect, APolicy)
    {
    }

    // A statement read and not yet routed: the next one may look back at it (ROW_COUNT()).
    struct THeld
    {
        QByteArray Text;
        qint64 Ordinal = 0;
        qint64 EndLine = 0;
        qint64 Size = 0;
        bool TooLong = false;
        TStatementClass Class;
    };

    TScriptReader &Script;
    TStatementSplitter Splitter;
    TRestoreRouter Router;
    TRestorePipeline Pipeline;
    TStatementAdapter Adapter;
    std::optional<THeld> Held;
    qint64 Ordinal = 0;
    bool OwnScript = true;
    bool Stopped = false;
    // The statement that ended the run before its end (another database, a damaged file).
    TLineError Refusal{-1, QString()};
    // The line of a statement that stops the server (SHUTDOWN), -1 when none was run.
    qint64 StopsServer = -1;
    QByteArray StopsVerb;
    std::array<qint64, TRouteStep::MaxLanes> Pending{};
    TRunDetail Detail;
};

// Further connections into the same database; the run goes on with fewer when the server allows
// no more.
std::vector<std::unique_ptr<TMySqlConnection>> TRestorer::OpenExtraConnections(const TMySqlConnectOptions &AOptions)
{
    std::vector<std::unique_ptr<TMySqlConnection>> connections;
    for (int i = 1; i < FConnections && !AOptions.DBName.isEmpty(); ++i) {
        auto extra = std::make_unique<TMySqlConnection>();
        try {
            extra->Open(AOptions);
        } catch (const std::exception &) {
            break;
        }
        connections.push_back(std::move(extra));
    }
    return connections;
}

void TRestorer::FeedStatement(TRun &ARun, QByteArrayView AStatement, qint64 AEndLine, qint64 ASize, bool ATooLong)
{
    if (ARun.Stopped)
        return;
    // Read before the text may change hands or be rewritten below.
    const bool ownHeader = ARun.Ordinal < qint64(OwnHeader.size()) && AStatement == OwnHeader[size_t(ARun.Ordinal)];
    TRun::THeld next;
    if (!ATooLong) {
        next.Text = ARun.Splitter.TakeStatement(AStatement);
        next.Class = ClassifyStatement(next.Text);
        // A statement left out is as if the script did not hold it.
        if (ARun.Adapter.Active() && ARun.Adapter.Adapt(next.Class, next.Text) == TStatementAdapter::TResult::LeftOut)
            return;
    }
    next.Ordinal = ARun.Ordinal++;
    next.EndLine = AEndLine;
    next.Size = ASize;
    next.TooLong = ATooLong;
    if (next.Ordinal < qint64(OwnHeader.size()) && !ownHeader)
        ARun.OwnScript = false;
    if (next.Ordinal + 1 == qint64(OwnHeader.size()))
        ARun.Router.SetOwnScript(ARun.OwnScript);
    RouteHeld(ARun, next.Class.ReadsPrevious);
    ++ARun.Detail.Rows;
    ARun.Detail.TotalRows = ARun.Detail.Rows;
    if (!next.Class.Table.isEmpty())
        ARun.Detail.Table = QString::fromUtf8(next.Class.Table);
    ARun.Held = std::move(next);
    ReportDetail(ARun, Fraction(ARun.Script));
}

// Routes the statement held back, now that the one after it is known, and queues it.
void TRestorer::RouteHeld(TRun &ARun, bool ANextReadsPrevious)
{
    if (!ARun.Held || ARun.Stopped)
        return;
    const TRun::THeld held = std::move(*ARun.Held);
    ARun.Held.reset();
    if (held.TooLong) {
        ARun.Stopped = !ARun.Pipeline.FeedError(held.EndLine, held.Ordinal,
                                                TooLongMessage(held.EndLine, held.Size, ARun.Splitter.Limit()));
        return;
    }
    if (held.Class.Verb == "SHUTDOWN" || held.Class.Verb == "RESTART") {
        ARun.StopsServer = held.EndLine;
        ARun.StopsVerb = held.Class.Verb;
    }
    ARun.Pipeline.Pending(ARun.Pending.data());
    const TRouteStep step =
        ARun.Router.Route(held.Ordinal, held.EndLine, held.Class, ARun.Pending.data(), ANextReadsPrevious);
    if (step.Action == TRouteStep::TAction::Skip) {
        FNoteList << step.Message;
    } else if (step.Action == TRouteStep::TAction::Refuse) {
        ARun.Refusal = {held.EndLine, step.Message};
        ARun.Stopped = true;
    } else {
        ARun.Stopped = !ARun.Pipeline.Feed(step, held.Text, held.EndLine, held.Ordinal, SendKindOf(held.Class),
                                           ANextReadsPrevious);
    }
}

void TRestorer::ReportDetail(TRun &ARun, double AFraction)
{
    ARun.Detail.Bytes = FTextRead;
    ARun.Detail.Fraction = AFraction;
    if (FOnDetail)
        FOnDetail(ARun.Detail);
}

bool TRestorer::ExecuteSQL(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup)
{
    FWorker->Query()->Close();
    // The run's read and write limits (--timeout) hold for every connection of the run.
    TMySqlConnectOptions options = FWorker->RunConnectOptions();
    options.DBName = QString::fromUtf8(ASetup.Database);
    const std::vector<std::unique_ptr<TMySqlConnection>> extra = OpenExtraConnections(options);
    std::vector<TMySqlConnection *> connections{FWorker->Connection()};
    for (const auto &connection : extra)
        connections.push_back(connection.get());
    TRestoreRouter::TSetup setup = ASetup;
    setup.Lanes = int(connections.size());
    TRun run(AScript, setup, connections, options, {&FWasCanceled, FCancelSource}, FDialect, FDefinerPolicy);
    run.Splitter.SetLimit(StatementLimit(*FWorker->Connection()));
    bool read = false;
    QString failure;
    try {
        read = ReadStatements(
            AScript, run.Splitter,
            [&](QByteArrayView AStatement, qint64 AEndLine, qint64 ASize, bool ATooLong) {
                FeedStatement(run, AStatement, AEndLine, ASize, ATooLong);
            },
            [&] { return !run.Stopped; });
    } catch (const std::exception &error) {
        // A file damaged or cut short further on: what came before it has been run, as the
        // stock client would have; the run ends here.
        failure = ErrorMessage(error) + QStringLiteral(" in procedure CreateRestore()");
    }
    FRowCounter = FLineReached;
    // The last statement read runs too, also when the file is damaged after it.
    if (read || !failure.isEmpty())
        RouteHeld(run, false);
    if (read && failure.isEmpty() && !run.Stopped)
        ReportDetail(run, 1.0);
    if (!read || FWasCanceled)
        run.Pipeline.Cancel();
    run.Pipeline.Close();
    FNoteList << run.Adapter.Notes();
    if (run.Pipeline.Canceled() && failure.isEmpty() && run.Refusal.Line < 0)
        FWasCanceled = true;
    if (run.Pipeline.Cut())
        FWorker->MarkConnectionCut();
    if (!failure.isEmpty())
        run.Refusal = {FLineReached, failure};
    else if (read && !FWasCanceled && run.Refusal.Line < 0 && run.Pipeline.LostLine() < 0)
        CheckServerAfterRun(run, connections);
    return EndRun(run);
}

// Every statement may have succeeded and the server still be gone: the script stopped it
// (SHUTDOWN), or it went down with the last statement. Only asking it again shows that.
void TRestorer::CheckServerAfterRun(TRun &ARun, const std::vector<TMySqlConnection *> &AConnections)
{
    // Whether a SHUTDOWN did its work is told by its own result, at the run's end.
    if (ARun.StopsServer >= 0)
        return;
    const qint64 lastLine = ARun.Pipeline.LastRunLine();
    for (TMySqlConnection *connection : AConnections) {
        try {
            connection->Execute(QStringLiteral("DO 0"));
        } catch (const std::exception &error) {
            if (!IsConnectionLost(error))
                continue;
            ARun.Refusal = {lastLine,
                            QStringLiteral("The server went away after the script's last statement (line %1): %2. "
                                           "Check that the server is running and that the database holds what you "
                                           "expect.")
                                .arg(lastLine + 1)
                                .arg(ErrorMessage(error))};
            FWorker->MarkConnectionCut();
            return;
        }
    }
}

// The run's end: the connections' errors merged by line, then what ended it.
bool TRestorer::EndRun(TRun &ARun)
{
    TRestorePipeline &APipeline = ARun.Pipeline;
    QList<TLineError> errors = APipeline.TakeErrors();
    const bool stopFailed = std::any_of(errors.cbegin(), errors.cend(),
                                        [&](const TLineError &AError) { return AError.Line == ARun.StopsServer; });
    if (ARun.StopsServer >= 0 && !stopFailed && ARun.Refusal.Line < 0 && !FWasCanceled) {
        ARun.Refusal = {ARun.StopsServer,
                        QStringLiteral("Line %1 of the script stopped the server (%2). The statements before it were "
                                       "run; start the server again and check that the database holds what you "
                                       "expect.")
                            .arg(ARun.StopsServer + 1)
                            .arg(QLatin1String(ARun.StopsVerb))};
        FWorker->MarkConnectionCut();
    }
    const TLineError &ARefusal = ARun.Refusal;
    const qint64 lostLine = APipeline.LostLine();
    const qint64 lastRun = APipeline.LastRunLine();
    // Another connection may have run statements past the line where one was lost; say so.
    const qint64 othersRan = APipeline.LastRunLine(false);
    if (lostLine >= 0 && othersRan > lostLine + 1)
        for (TLineError &error : errors)
            if (error.Line == lostLine && error.Message.contains(QLatin1String("; nothing after it was run."))) {
                error.Message.replace(QLatin1String("; nothing after it was run."),
                                      QStringLiteral("; nothing after it was run but the statements up to line %1 "
                                                     "that the restore's other connection had run.")
                                          .arg(othersRan));
                break;
            }
    if (ARefusal.Line >= 0)
        errors.insert(std::upper_bound(errors.begin(), errors.end(), ARefusal.Line,
                                       [](qint64 ALine, const TLineError &AError) { return ALine < AError.Line; }),
                      ARefusal);
    for (const TLineError &error : std::as_const(errors))
        AddErrorMsg(error.Message);
    if (lostLine >= 0)
        FLineReached = lostLine + 1;
    else if (FWasCanceled || ARefusal.Line >= 0)
        FLineReached = lastRun;
    if (FWasCanceled || lostLine >= 0 || ARefusal.Line >= 0) {
        FWorker->Query()->Close();
        return false;
    }
    if (const QString failure = APipeline.Failure(); !failure.isEmpty()) {
        AddErrorMsg(failure + QStringLiteral(" in procedure CreateRestore()"));
        return false;
    }
    if (const QString failure = ScriptFailure(ARun.Script, ARun.Splitter); !failure.isEmpty())
        AddErrorMsg(failure);
    if (FOnFinishProgress)
        FOnFinishProgress(ProgressScale);
    return !FWasError;
}

void TRestorer::AddErrorMsg(const QString &AMessage)
{
    FWasError = true;
    FErrorList.append(AMessage);
}

void TRestorer::OnCancelRestore(QObject *Sender)
{
    Q_UNUSED(Sender);
    FWasCanceled = true;
}

TRestorer *GetRestorer()
{
    // Lives until the process ends, like the connection worker it drives.
    static TRestorer *restorer = new TRestorer(GetConnectionWorker());
    return restorer;
}
