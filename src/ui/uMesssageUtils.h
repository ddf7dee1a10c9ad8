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
// the box's escape button; a box that cannot be shown gives NoButton). ADefault is the button Enter
// presses; NoButton leaves the choice to the box (the first of OK and Yes).
using TMessageDialogHandler = std::function<QMessageBox::StandardButton(TMsgDlgType AType, const QString &AText,
                                                                        QMessageBox::StandardButtons AButtons,
                                                                        QMessageBox::StandardButton ADefault)>;

// Replaces the handler behind every message box (tests answer them this way); an empty handler
// restores the real boxes. Returns the handler that was in place.
TMessageDialogHandler SetMessageDialogHandler(TMessageDialogHandler AHandler);

// The one routine behind the functions below, for callers that need another set of buttons.
QMessageBox::StandardButton MessageDlg(const QString &AText, TMsgDlgType AType, QMessageBox::StandardButtons AButtons,
                                       QMessageBox::StandardButton ADefault = QMessageBox::NoButton);

void ShowWarning(const QString &AText);
void ShowError(const QString &AText);
void ShowInformation(const QString &AText);
// Yes and No; true only for Yes. An empty text asks "Are you sure?". ADefault No makes Enter decline,
// for questions whose Yes cannot be undone.
bool AskConfirmation(const QString &AText = QString(), QMessageBox::StandardButton ADefault = QMessageBox::NoButton);
