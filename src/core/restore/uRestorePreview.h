#pragma once

#include "uScriptDialect.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <map>

// What a restore of a script would do otherwise than the script says, found by reading the whole
// script as the run reads it with nothing sent (TRestorer::Preview): for the question before a
// restore and vaultrix-cli restore --dry-run.
struct TRestorePreview
{
    // Statements read, those the run would leave out included.
    qint64 Statements = 0;
    // The database restored into.
    QByteArray Database;
    // The script's USE and CREATE DATABASE of its own database, skipped: what ("USE `shop`") and
    // the 1-based line.
    QList<QPair<QString, qint64>> Skipped;
    // The first statement that writes into another database: the run stops before it. Line 1-based,
    // -1 when none; Refusal is what the run would report.
    qint64 RefusedLine = -1;
    QByteArray RefusedDatabase;
    QString Refusal;
    // The accounts the script names as DEFINER, with how many objects each, and the policy.
    std::map<TDefinerAccount, int> Definers;
    TDefinerPolicy Policy = TDefinerPolicy::Keep;
    QByteArray LoginUser;
    QByteArray LoginHost;
    // With the policy keep: why the server cannot take them (nothing would run); empty when it can.
    QString DefinerProblem;
    // Collations mapped (from, to: statements), MySQL-only clauses left out and turned into
    // MariaDB's form, as TStatementAdapter counts them.
    std::map<QPair<QByteArray, QByteArray>, int> Collations;
    std::map<QString, int> LeftOut;
    std::map<QString, int> Converted;
    // Why the script is not whole (damaged, cut short, a NUL byte), with the statements before it
    // read; empty when it is.
    QString ScriptFault;
    bool Canceled = false;
};

// The findings in one short paragraph, only those there are; empty when the script runs as written.
// The script's fault is not part of it.
QString DescribePreview(const TRestorePreview &APreview);
