/*
 * Shows modal message boxes for warnings, errors, information and Yes/No questions, all through
 * MessageDlg. MessageDlg calls the process-wide handler when one is set; otherwise it builds a
 * QMessageBox whose icon and caption follow the message kind. SetMessageDialogHandler swaps that
 * handler and returns the previous one, so a caller can put it back.
 */
#include "uMesssageUtils.h"

#include <QAbstractButton>
#include <QApplication>

namespace {
QString DialogCaption(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
    }
    // Reached only for a value outside the four enumerators; the box then has no caption.
    return QString();
}

QMessageBox::Icon DialogIcon(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ShowMessageBox(TMsgDlgType AType, const QString &AText,
                                           QMessageBox::StandardButtons AButtons, QMessageBox::StandardButton ADefault)
{
    // Parented to the active window so the box sits over it; with no active window it has no
    // parent.
    QMessageBox box(DialogIcon(AType), DialogCaption(AType), AText, AButtons, QApplication::activeWindow());
    if (ADefault != QMessageBox::NoButton)
        box.setDefaultButton(ADefault);
    // Escape and the close box answer No when there is one, as the user declined.
    if (AButtons.testFlag(QMessageBox::No))
        box.setEscapeButton(QMessageBox::No);
    // Some desktop styles put pictures on OK and Yes; the box's own icon says enough.
    for (QAbstractButton *button : box.buttons())
        button->setIcon(QIcon());
    // exec runs a local event loop until the box closes; its result is the StandardButton value of
    // the button that closed it.
    const int result = box.exec();
    return static_cast<QMessageBox::StandardButton>(result);
}

TMessageDialogHandler &Handler()
{
    // A function-local static, built on first use, so it is ready whenever a message box is first
    // shown.
    static TMessageDialogHandler handler;
    return handler;
}
} // namespace

TMessageDialogHandler SetMessageDialogHandler(TMessageDialogHandler AHandler)
{
    // The old handler is moved out before the new one is stored, so that the caller gets back
    // exactly what was in place.
    TMessageDialogHandler previous = std::move(Handler());
    Handler() = std::move(AHandler);
    return previous;
}

QMessageBox::StandardButton MessageDlg(const QString &AText, TMsgDlgType AType, QMessageBox::StandardButtons AButtons,
                                       QMessageBox::StandardButton ADefault)
{
    // An empty std::function tests false, so with no handler set the real box is shown.
    if (Handler())
        return Handler()(AType, AText, AButtons, ADefault);
    return ShowMessageBox(AType, AText, AButtons, ADefault);
}

void ShowWarning(const QString &AText)
{
    MessageDlg(AText, TMsgDlgType::mtWarning, QMessageBox::Ok);
}

void ShowError(const QString &AText)
{
    MessageDlg(AText, TMsgDlgType::mtError, QMessageBox::Ok);
}

void ShowInformation(const QString &AText)
{
    MessageDlg(AText, TMsgDlgType::mtInformation, QMessageBox::Ok);
}

bool AskConfirmation(const QString &AText, QMessageBox::StandardButton ADefault)
{
    const QString text = AText.isEmpty() ? QStringLiteral("Are you sure?") : AText;
    return MessageDlg(text, TMsgDlgType::mtConfirmation, QMessageBox::Yes | QMessageBox::No, ADefault) ==
           QMessageBox::Yes;
}
