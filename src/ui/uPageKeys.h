#pragma once

#include <QObject>

#include <functional>

class QPushButton;
class QWidget;

// The keyboard of one page: Enter that reaches the page (from a text box or a check box) presses
// its default button, Escape runs its way back, and showing the page puts the focus on its first
// control. Every button of the page presses on Enter when it has the focus.
class TPageKeys : public QObject
{
    Q_OBJECT

  public:
    // ADefault and AFirstFocus may be null; AFirstFocus is asked for anew at each show, so a page
    // can name the control that fits its state.
    TPageKeys(QWidget *APage, QPushButton *ADefault, std::function<QWidget *()> AFirstFocus,
              std::function<void()> AOnEscape);

    // Enter on buttons made after the page was set up.
    static void MakeEnterPress(QWidget *APage);

  protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

  private:
    QWidget *FPage;
    QPushButton *FDefault;
    std::function<QWidget *()> FFirstFocus;
    std::function<void()> FOnEscape;
};
