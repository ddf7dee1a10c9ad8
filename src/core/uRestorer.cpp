#include "uRestorer.h"

#include "uConnectionWorker.h"
#include "uScriptReader.h"
#include "uTextFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <limits>
#include <stdexcept>

namespace {
// Sends one statement at a time, but waits for it only once the next one is ready, so that reading
// the script overlaps the server's work. A failure is recorded with the line that ended the statement.
class TStatementSender
{
  public:
    TStatementSender(TMySqlConnection *AConnection, TRestorer *ARestorer)
        : FConnection(AConnection), FRestorer(ARestorer)
    {
    }
    // Leaves the connection ready for the next user even when the run ends by an exception.
    ~TStatementSender()
    {
        try {
            Wait();
        } catch (...) {
            // Nothing may leave a destructor; the run is already ending with its own error.
        }
    }
    TStatementSender(const TStatementSender &) = delete;
    TStatementSender &operator=(const TStatementSender &) = delete;

    void Send(const QByteArray &AStatement, int ALine)
    {
        Wait();
        try {
            FConnection->Send(AStatement);
            FSentLine = ALine;
        } catch (const std::exception &error) {
            AddError(error, ALine);
        }
    }

    void Wait()
    {
        if (FSentLine < 0)
            return;
        const int line = FSentLine;
        FSentLine = -1;
        try {
            FConnection->ReadResults();
        } catch (const std::exception &error) {
            AddError(error, line);
        }
    }

  private:
    void AddError(const std::exception &AError, int ALine)
    {
        FRestorer->AddErrorMsg(ErrorMessage(AError) + QStringLiteral(" in procedure ExecuteSQL(), in Row count") +
                               QString::number(ALine));
    }

    TMySqlConnection *FConnection;
    TRestorer *FRestorer;
    int FSentLine = -1;
};

// The table a statement writes or defines, when its first words name one.
QString StatementTable(const QByteArray &AStatement)
{
    static const QRegularExpression named(
        QStringLiteral(
            "^\\s*(?:INSERT\\s+(?:IGNORE\\s+)?INTO|REPLACE\\s+INTO|CREATE\\s+TABLE(?:\\s+IF\\s+NOT\\s+EXISTS)?|"
            "ALTER\\s+TABLE|LOAD\\s+DATA\\b.*?\\bINTO\\s+TABLE)\\s+(`(?:[^`]|``)+`|[\\w$.]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = named.match(QString::fromUtf8(AStatement.left(512)));
    if (!match.hasMatch())
        return QString();
    QString name = match.captured(1);
    if (name.startsWith(QLatin1Char('`')))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("``"), QLatin1String("`"));
    return name;
}
} // namespace

bool TRestorer::CreateRestore(const QString &AFilename)
{
    FWasError = false;
    FWasCanceled = false;
    FErrorList.clear();
    FRestoreFileName = AFilename;
    // QFileInfo follows a symbolic link, and a directory is no script.
    if (!QFileInfo(AFilename).isFile()) {
        AddErrorMsg(QStringLiteral("Restore file not exist"));
        return false;
    }
    try {
        TScriptReader script(AFilename);
        const qint64 lines = script.CountLines();
        if (lines > std::numeric_limits<int>::max())
            throw std::runtime_error("The script has more lines than a restore can count.");
        FRowCounter = static_cast<int>(lines);
        if (FOnStartProgress)
            FOnStartProgress(FRowCounter);
        GetConnectionWorker()->GetConnectionParameters();
        return ExecuteSQL(script);
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + QStringLiteral(" in procedure CreateRestore()"));
        return false;
    }
}

bool TRestorer::ExecuteSQL(TScriptReader &AScript)
{
    TConnectionWorker *worker = GetConnectionWorker();
    worker->Query()->Close();
    TStatementSender sender(worker->Connection(), this);
    AScript.Rewind();
    QByteArray statement;
    QByteArrayView line;
    TRunDetail detail;
    const qint64 fileSize = QFileInfo(FRestoreFileName).size();
    for (int i = 0; i < FRowCounter; ++i) {
        if (FOnProgress)
            FOnProgress(i + 1);
        if (FWasCanceled) {
            sender.Wait();
            worker->Query()->Close();
            return false;
        }
        if (!AScript.NextLine(line))
            break;
        // The line's bytes and one for its break: near enough to the file's bytes for a share.
        detail.Bytes += line.size() + 1;
        // A line feed between lines keeps comment lines apart from what follows them and keeps
        // line breaks inside quoted values.
        if (!statement.isEmpty())
            statement.append('\n');
        statement.append(line);
        if (statement.isEmpty() || !statement.endsWith(';'))
            continue;
        // The bytes go as they are, like the stock client sends them: mariadb-dump writes binary
        // values raw, so a file without a marker need not be valid UTF-8.
        sender.Send(statement, i);
        if (FOnDetail) {
            ++detail.Rows;
            detail.TotalRows = detail.Rows;
            if (const QString table = StatementTable(statement); !table.isEmpty())
                detail.Table = table;
            detail.Fraction = fileSize > 0 ? qMin(1.0, double(detail.Bytes) / double(fileSize)) : 0.0;
            FOnDetail(detail);
        }
        // Sending copied the text out; resize keeps the allocation for the next statement.
        statement.resize(0);
    }
    sender.Wait();
    if (FOnFinishProgress)
        FOnFinishProgress(FRowCounter);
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
    static TRestorer *restorer = new TRestorer;
    return restorer;
}
