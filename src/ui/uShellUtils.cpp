#include "uShellUtils.h"

#include "uMesssageUtils.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {
TFileDialogHandler &FileDialogHandler()
{
    static TFileDialogHandler handler;
    return handler;
}

TShellOpenHandler &ShellHandler()
{
    static TShellOpenHandler handler;
    return handler;
}

QString RunFileDialog(const TFileDialogRequest &ARequest)
{
    QFileDialog dialog(QApplication::activeWindow());
    if (!ARequest.Title.isEmpty())
        dialog.setWindowTitle(ARequest.Title);
    if (ARequest.Kind == TFileDialogRequest::fdSave) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Overwriting is the caller's business, as with the Windows dialog's defaults.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // Without a folder of its own the dialog would open in the program's working folder.
    dialog.setDirectory(ARequest.Folder.isEmpty() ? QDir::homePath() : ARequest.Folder);
    if (!ARequest.Filter.isEmpty())
        dialog.setNameFilters(FileDialogNameFilters(ARequest.Filter));
    dialog.selectFile(ARequest.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// Splits AFileName at its last separator; the folder counts only when it exists (links included).
TFileDialogRequest MakeRequest(TFileDialogRequest::TKind AKind, const QString &AFileName, const QString &ATitle)
{
    TFileDialogRequest request;
    request.Kind = AKind;
    request.Title = ATitle;
    const qsizetype slash = AFileName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? AFileName.left(slash) : slash == 0 ? QStringLiteral("/") : QString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        request.Folder = folder;
    request.FileName = AFileName.mid(slash + 1);
    return request;
}

// The freedesktop file manager interface opens the folder with the file selected. False when no
// file manager answers on the session bus.
bool ShowItemInFileManager(const QString &AFileName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(AFileName).toString()} << QString();
    // Starting the file manager may take a moment; a bus without one answers at once.
    return bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

bool SelectFileName(const TFileDialogRequest &ARequest, QString &AFileName)
{
    const QString chosen = FileDialogHandler() ? FileDialogHandler()(ARequest) : RunFileDialog(ARequest);
    if (chosen.isEmpty())
        return false;
    AFileName = chosen;
    return true;
}
} // namespace

TFileDialogHandler SetFileDialogHandler(TFileDialogHandler AHandler)
{
    TFileDialogHandler previous = std::move(FileDialogHandler());
    FileDialogHandler() = std::move(AHandler);
    return previous;
}

TShellOpenHandler SetShellOpenHandler(TShellOpenHandler AHandler)
{
    TShellOpenHandler previous = std::move(ShellHandler());
    ShellHandler() = std::move(AHandler);
    return previous;
}

bool ShellOpen(const QString &ATarget)
{
    bool opened = false;
    if (ShellHandler()) {
        opened = ShellHandler()(ATarget);
    } else {
        // A path that exists is a file; anything else is taken as an address.
        const QUrl url = QFileInfo::exists(ATarget) ? QUrl::fromLocalFile(QFileInfo(ATarget).absoluteFilePath())
                                                    : QUrl::fromUserInput(ATarget);
        opened = QDesktopServices::openUrl(url);
    }
    if (!opened)
        ShowError(ShellOpenFailure(ATarget));
    return opened;
}

QString ShellOpenFailure(const QString &ATarget)
{
    const QFileInfo target(ATarget);
    QString reason;
    if (!ATarget.startsWith(QLatin1Char('/')))
        reason = QStringLiteral("The desktop has no program that opens such addresses. Open it in a web browser "
                                "yourself.");
    else if (!target.exists())
        reason = QStringLiteral("It does not exist any more.");
    else if (target.isDir())
        reason = QStringLiteral("The desktop has no file manager to show it. Open the folder in one yourself.");
    else
        reason = QStringLiteral("The desktop has no program that opens it. Open it from your file manager, or "
                                "install a program for this kind of file.");
    return QStringLiteral("Cannot open [") + ATarget + QStringLiteral("].\n\n") + reason;
}

void ShellShowInFolder(const QString &AFileName)
{
    const QFileInfo file(AFileName);
    // A test's handler stands in for the whole desktop, the file manager included.
    if (!ShellHandler() && file.isFile() && ShowItemInFileManager(file.absoluteFilePath()))
        return;
    ShellOpen(file.absolutePath());
}

bool SelectSaveFileName(QString &AFileName, const QString &ATitle, const QString &AFilter)
{
    TFileDialogRequest request = MakeRequest(TFileDialogRequest::fdSave, AFileName, ATitle);
    request.Filter = AFilter;
    return SelectFileName(request, AFileName);
}

bool SelectOpenFileName(QString &AFileName, const QString &AFilter, const QString &ATitle)
{
    TFileDialogRequest request = MakeRequest(TFileDialogRequest::fdOpen, AFileName, ATitle);
    request.Filter = AFilter;
    return SelectFileName(request, AFileName);
}

QString ScriptFileFilter()
{
    // Every kind of backup first, so that no compressed one is hidden when the dialog opens.
    return QStringLiteral("Backups|*.sql;*.sql.gz;*.sql.zst|SQL|*.sql|Compressed SQL|*.sql.gz;*.sql.zst|All files|*");
}

QStringList FileDialogNameFilters(const QString &AFilter)
{
    QStringList filters;
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &pattern : patterns)
            pattern = pattern.trimmed();
        filters.append(parts.at(i).trimmed() + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return filters;
}
