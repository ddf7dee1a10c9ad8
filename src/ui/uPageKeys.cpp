#include "uPageKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

TPageKeys::TPageKeys(QWidget *APage, QPushButton *ADefault, std::function<QWidget *()> AFirstFocus,
                     std::function<void()> AOnEscape)
    : QObject(APage), FPage(APage), FDefault(ADefault), FFirstFocus(std::move(AFirstFocus)),
      FOnEscape(std::move(AOnEscape))
{
    // Not an auto-default button: outside a dialog that would lose the mark at its first focus out,
    // and every other button would wear it while focused.
    if (FDefault)
        FDefault->setDefault(true);
    APage->installEventFilter(this);
}

bool TPageKeys::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A hidden page takes no keys, whatever still points at it.
    if (AWatched != FPage || !FPage->isVisible())
        return QObject::eventFilter(AWatched, AEvent);
    // A window coming back from being minimised keeps its focus.
    if (AEvent->type() == QEvent::Show && !AEvent->spontaneous() && FFirstFocus) {
        FocusFirst();
        // The page's owner may enable the control only after showing the page (Cancel of a run).
        if (!FPage->isAncestorOf(QApplication::focusWidget()))
            QTimer::singleShot(0, this, [this] { FocusFirst(); });
    } else if (AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Outside a dialog a button takes only Space; Enter comes here unhandled.
            auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
            QPushButton *button = focused && FPage->isAncestorOf(focused) ? focused : FDefault;
            if (button && button->isVisible() && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Escape && FOnEscape) {
            FOnEscape();
            return true;
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TPageKeys::FocusFirst()
{
    QWidget *first = FPage->isVisible() ? FFirstFocus() : nullptr;
    if (first && first->isEnabled() && first->isVisible())
        first->setFocus(Qt::TabFocusReason);
}
