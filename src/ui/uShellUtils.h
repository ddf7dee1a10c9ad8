#pragma once

#include <QString>

#include <functional>

// What a file dialog is asked for. Filter is in the form "name|patterns|name|patterns", patterns
// separated by ";" ("SQL|*.sql|All files|*.*").
struct TFileDialogRequest
{
    enum TKind
    {
        fdOpen,
        fdSave
    };
    TKind Kind = fdOpen;
    QString Title;    // empty: the dialog's own title
    QString Folder;   // empty: where the system chooses
    QString FileName; // the name part proposed
    QString Filter;   // empty: every file
};

// Runs one modal file dialog and returns the chosen full path, or an empty string when cancelled.
using TFileDialogHandler = std::function<QString(const TFileDialogRequest &ARequest)>;
// Replaces the handler behind every file dialog (an empty one restores the real dialogs); returns the old one.
TFileDialogHandler SetFileDialogHandler(TFileDialogHandler AHandler);

// Opens a file, a folder or an address with the program the desktop associates with it; false when
// the desktop could not.
using TShellOpenHandler = std::function<bool(const QString &ATarget)>;
TShellOpenHandler SetShellOpenHandler(TShellOpenHandler AHandler);

// The desktop opens ATarget. When it cannot (the path is gone, no program handles it) an error box
// names the path and the reason, and the result is false.
bool ShellOpen(const QString &ATarget);
// The error text of a target the desktop could not open: the path and what to do.
QString ShellOpenFailure(const QString &ATarget);
// Opens the folder that holds AFileName in the file manager, with the file selected where the
// desktop's file manager offers that (freedesktop FileManager1), else the folder alone.
void ShellShowInFolder(const QString &AFileName);

// Save dialog in the folder of AFileName (when it exists) proposing its name part, offering AFilter
// (empty: every file). On confirm AFileName becomes the chosen path and the result is true; on
// cancel AFileName is left alone.
bool SelectSaveFileName(QString &AFileName, const QString &ATitle = QString(), const QString &AFilter = QString());
// Open dialog with AFilter, starting like SelectSaveFileName from AFileName (which may be empty).
bool SelectOpenFileName(QString &AFileName, const QString &AFilter, const QString &ATitle = QString());

// The kinds of script a backup writes and a restore reads: all of them together, SQL, compressed SQL,
// then any file.
QString ScriptFileFilter();

// "image|*.jpg; *.png" as Qt name filters: "image (*.jpg *.png)".
QStringList FileDialogNameFilters(const QString &AFilter);
