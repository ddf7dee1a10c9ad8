#include "uRestorer.h"

#include "uConnectionWorker.h"
#include "uScriptReader.h"
#include "uTextFile.h"

#include <QFileInfo>

#include <limits>
#include <stdexcept>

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
    TMySqlConnection *connection = worker->Connection();
    AScript.Rewind();
    QByteArray statement;
    QByteArrayView line;
    // The statement on its way to the server is only waited for once the next one is ready, so that
    // reading the script overlaps the server's work; -1 when none is on its way.
    int sentLine = -1;
    const auto addStatementError = [this](const std::exception &AError, int ALine) {
        AddErrorMsg(ErrorMessage(AError) + QStringLiteral(" in procedure ExecuteSQL(), in Row count") +
                    QString::number(ALine));
    };
    const auto waitForSent = [&] {
        if (sentLine < 0)
            return;
        const int endLine = sentLine;
        sentLine = -1;
        try {
            connection->ReadResults();
        } catch (const std::exception &error) {
            addStatementError(error, endLine);
        }
    };
    for (int i = 0; i < FRowCounter; ++i) {
        if (FOnProgress)
            FOnProgress(i + 1);
        if (FWasCanceled) {
            waitForSent();
            worker->Query()->Close();
            return false;
        }
        if (!AScript.NextLine(line))
            break;
        // A line feed between lines keeps comment lines apart from what follows them and keeps
        // line breaks inside quoted values.
        if (!statement.isEmpty())
            statement.append('\n');
        statement.append(line);
        if (statement.isEmpty() || !statement.endsWith(';'))
            continue;
        waitForSent();
        // The bytes go as they are, like the stock client sends them: mariadb-dump writes binary
        // values raw, so a file without a marker need not be valid UTF-8.
        try {
            connection->Send(statement);
            sentLine = i;
        } catch (const std::exception &error) {
            addStatementError(error, i);
        }
        // Sending copied the text out; resize keeps the allocation for the next statement.
        statement.resize(0);
    }
    waitForSent();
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
