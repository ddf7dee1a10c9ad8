#pragma once

#include <QObject>

#include <functional>

class QPushButton;
class QWidget;

// The keyboard of one page: Enter presses the focused button, or the page's default button when the
// focus is in a text box or on a check box; Escape runs the page's way back; showing the page puts
// the focus on its first control.
class TPageKeys : public QObject
{
    Q_OBJECT

  public:
    // ADefault and AFirstFocus may be null; AFirstFocus is asked for anew at each show, so a page
    // can name the control that fits its state.
    TPageKeys(QWidget *APage, QPushButton *ADefault, std::function<QWidget *()> AFirstFocus,
              std::function<void()> AOnEscape);

  protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

  private:
    void FocusFirst();

    QWidget *FPage;
    QPushButton *FDefault;
    std::function<QWidget *()> FFirstFocus;
    std::function<void()> FOnEscape;
};
