#include "uPageKeys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

TPageKeys::TPageKeys(QWidget *APage, QPushButton *ADefault, std::function<QWidget *()> AFirstFocus,
                     std::function<void()> AOnEscape)
    : QObject(APage), FPage(APage), FDefault(ADefault), FFirstFocus(std::move(AFirstFocus)),
      FOnEscape(std::move(AOnEscape))
{
    if (FDefault)
        FDefault->setDefault(true);
    MakeEnterPress(APage);
    APage->installEventFilter(this);
}

void TPageKeys::MakeEnterPress(QWidget *APage)
{
    // Outside a dialog a button presses only on Space unless it is told to take Enter as well.
    for (QPushButton *button : APage->findChildren<QPushButton *>())
        button->setAutoDefault(true);
}

bool TPageKeys::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched != FPage)
        return QObject::eventFilter(AWatched, AEvent);
    // A window coming back from being minimised keeps its focus.
    if (AEvent->type() == QEvent::Show && !AEvent->spontaneous() && FFirstFocus) {
        if (QWidget *first = FFirstFocus())
            first->setFocus(Qt::TabFocusReason);
    } else if (AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && FDefault &&
            FDefault->isVisible() && FDefault->isEnabled()) {
            FDefault->click();
            return true;
        }
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Escape && FOnEscape) {
            FOnEscape();
            return true;
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}
