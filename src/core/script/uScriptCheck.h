#pragma once

#include "uManifest.h"

#include <QString>

#include <atomic>
#include <functional>

// What a script file alone, without a server, says of itself.
enum class TScriptState
{
    // The manifest is whole and every check agreed with it.
    Complete,
    // A backup that stopped: it says so in place of a manifest.
    Incomplete,
    // A script that reads to its end but has no manifest: not a complete Vaultrix backup.
    NoManifest,
    // Cut short, changed or unreadable; Fault says how.
    Damaged,
    // The check was stopped before its end.
    Cancelled
};

struct TScriptCheck
{
    TScriptState State = TScriptState::Damaged;
    // For any state but Complete: the first fault in words, e.g. "cut short after line 1234",
    // "changed: the content does not match its manifest", "no manifest: not a complete Vaultrix backup".
    QString Fault;
    // Read for Complete.
    TManifest Manifest;
    // Read for Incomplete: why the backup stopped and what it lacks.
    QString IncompleteReason;
    TMissingParts Missing;
    // Rows of all INSERT statements, and lines, of the whole text.
    qint64 Rows = 0;
    qint64 Lines = 0;
};

// Called now and then with the share of the file read so far (0..1).
using TCheckProgress = std::function<void(double AFraction)>;

// Reads a plain, gzip or zstd script to its end: the file is whole (the last line is there, the
// body's length and hash match, compressed data complete), every statement reads to its end, and
// each table's rows add up to its count and hash. ACancel, when given, stops it soon after it is set.
TScriptCheck CheckScriptFile(const QString &AFileName, const std::atomic<bool> *ACancel = nullptr,
                             const TCheckProgress &AProgress = {});

// One line for the user: "complete Vaultrix backup: 12 tables, 3,456 rows", "incomplete: stopped
// because of: …", "no manifest: not a complete Vaultrix backup", or the fault.
QString DescribeScriptCheck(const TScriptCheck &ACheck);
// What an incomplete backup lacks, in words ("the tables t3, v1 and the routines and events"); empty
// when it names nothing.
QString DescribeMissing(const TMissingParts &AMissing);
