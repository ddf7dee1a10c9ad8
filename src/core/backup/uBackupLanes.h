#pragma once

#include "uMySqlClient.h"
#include "uTableReader.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads the tables of a backup on two connections that see one snapshot: each connection takes the
// next table not yet taken and reads it whole into a bounded spool of its own, and the script's
// writer takes the tables from the spools in the script's order. The script is byte for byte what
// one connection would write.
class TBackupLanes
{
  public:
    // AFirst is the run's connection, set up for a backup but with no snapshot yet; the second is
    // opened with AOptions. ACanceled tells from any thread whether the run was cancelled.
    TBackupLanes(TMySqlConnection *AFirst, TMySqlConnectOptions AOptions, std::function<bool()> ACanceled);
    // Stops what still reads and closes the second connection.
    ~TBackupLanes();
    TBackupLanes(const TBackupLanes &) = delete;
    TBackupLanes &operator=(const TBackupLanes &) = delete;

    // Opens the second connection and starts the snapshot on both while ATables are held still for a
    // moment: by LOCK TABLES … READ on a third connection, else by FLUSH TABLES WITH READ LOCK
    // (RELOAD). True when both have it; else the first alone has it and
    // AWhy says in words why one connection reads. Throws only when the first connection fails.
    bool StartSnapshot(const QStringList &ATables, QString &AWhy);
    // Starts reading ATables in that order.
    void Run(const QStringList &ATables, const TBackupCatalogue &ACatalogue, const QString &ADatabase);
    // Takes the text as the script holds it; ARows as TTableReader::TSink gives them.
    using TWrite = std::function<void(const char *AData, qsizetype ASize, qint64 ARows)>;
    // Hands the text of table AIndex of Run's list to AWrite as it comes and gives what reading it
    // gave. Gives nothing as soon as the run is cancelled.
    TTableRead Take(int AIndex, const TWrite &AWrite);
    // Stops both readers and waits for them; a statement that does not end is stopped on the server,
    // a server that does not answer has its connections cut. True when a connection was cut.
    bool Stop();

  private:
    struct TPiece
    {
        // A statement's text changes hands with its buffer; a short text is copied.
        TSqlTextBuffer Large;
        QByteArray Small;
        qint64 Rows = 0;
        // The table's last piece carries what reading it gave.
        bool End = false;
        TTableRead Read;
    };
    struct TLane
    {
        TMySqlConnection *Connection = nullptr;
        std::deque<TPiece> Spool;
        // What the spool's pieces hold, counted by their buffers.
        qsizetype Bytes = 0;
        // Buffers the writer is done with, for the reader's next statements.
        std::vector<TSqlTextBuffer> Free;
        bool Finished = false;
        std::thread Thread;
    };

    // Starts the snapshot on both connections; the lock that holds the tables still is taken by
    // AHold on AHolder and given back by ARelease. False, with AWhy, when AHold fails; AError is then
    // the server's number for the failure, 0 for none.
    // The second connection with the backup's session; false, with why, when it could not be had.
    bool OpenSecond(QString &AWhy);
    // Why the backup reads on one connection: ABusy, a table another session held; ADenied, the
    // login may take neither lock; AReasons, each way's failure.
    static QString OneConnectionReason(bool ABusy, bool ADenied, const QStringList &AReasons);
    bool StartHeld(const TMySqlConnection &AHolder, const std::function<void()> &AHold,
                   const std::function<void()> &ARelease, QString &AWhy, unsigned int &AError);
    // AHold, stopped on the server when the run is cancelled meanwhile.
    void HoldStoppably(const TMySqlConnection &AHolder, const std::function<void()> &AHold);
    void ReadLane(TLane &ALane);
    // Puts ALane's next piece of text into its spool, leaving AText empty; AEnd for the table's end.
    void Push(TLane &ALane, TSqlTextBuffer &AText, qint64 ARows);
    void PushEnd(TLane &ALane, TTableRead ARead);
    void Push(TLane &ALane, TPiece APiece, qsizetype AWeight);
    // Waits on FChanged until APredicate holds; false when the run is cancelled or the lanes stop first.
    bool WaitFor(std::unique_lock<std::mutex> &ALock, const std::function<bool()> &APredicate);
    bool Stopped() const;

    TMySqlConnection *FFirst;
    TMySqlConnection FSecond;
    TMySqlConnectOptions FOptions;
    std::function<bool()> FCanceled;
    QStringList FTables;
    TBackupCatalogue FCatalogue;
    QString FDatabase;

    std::mutex FMutex;
    std::condition_variable FChanged;
    // Raised by Stop, and by a reader whose table failed for good.
    std::atomic<bool> FStop = false;
    int FNext = 0;
    // Which lane took each table, -1 for none yet.
    std::vector<int> FOwner;
    TLane FLanes[2];
};
