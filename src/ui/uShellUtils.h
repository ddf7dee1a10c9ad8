#pragma once

#include <QString>

#include <functional>

// The shipped help page: beside the program in the build, under share/vaultrix once installed.
QString HelpFileName();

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

// Opens a file, a folder or an address with the program the desktop associates with it.
using TShellOpenHandler = std::function<void(const QString &ATarget)>;
TShellOpenHandler SetShellOpenHandler(TShellOpenHandler AHandler);

// The desktop opens ATarget; a target nothing handles fails silently.
void ShellOpen(const QString &ATarget);
// Opens the folder that holds AFileName in the file manager, with the file selected where the
// desktop's file manager offers that (freedesktop FileManager1), else the folder alone.
void ShellShowInFolder(const QString &AFileName);

// Save dialog in the folder of AFileName (when it exists) proposing its name part. On confirm
// AFileName becomes the chosen path and the result is true; on cancel AFileName is left alone.
bool SelectSaveFileName(QString &AFileName, const QString &ATitle = QString());
// Open dialog with AFilter, starting like SelectSaveFileName from AFileName (which may be empty).
bool SelectOpenFileName(QString &AFileName, const QString &AFilter, const QString &ATitle = QString());

// "image|*.jpg; *.png" as Qt name filters: "image (*.jpg *.png)".
QStringList FileDialogNameFilters(const QString &AFilter);
