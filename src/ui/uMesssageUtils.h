#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

// The kind of a message box; it chooses the icon and the caption.
enum class TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation
};

// Shows one modal message box and returns the button that closed it (Escape and the close box give
// the box's escape button; a box that cannot be shown gives NoButton).
using TMessageDialogHandler = std::function<QMessageBox::StandardButton(TMsgDlgType AType, const QString &AText,
                                                                        QMessageBox::StandardButtons AButtons)>;

// Replaces the handler behind every message box (tests answer them this way); an empty handler
// restores the real boxes. Returns the handler that was in place.
TMessageDialogHandler SetMessageDialogHandler(TMessageDialogHandler AHandler);

// The one routine behind the functions below, for callers that need another set of buttons.
QMessageBox::StandardButton MessageDlg(const QString &AText, TMsgDlgType AType, QMessageBox::StandardButtons AButtons);

void ShowWarning(const QString &AText);
void ShowError(const QString &AText);
void ShowInformation(const QString &AText);
// Yes and No; true only for Yes. An empty text asks "Are you sure?".
bool AskConfirmation(const QString &AText = QString());
