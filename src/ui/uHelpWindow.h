#pragma once

#include <QDialog>

class QTextBrowser;

// The bundled help page, beside the program in the build, under share/vaultrix once installed.
QString HelpFileName();

// The help page in a window of the program: no browser is needed, and the section links at the
// top move within the page.
class TfmHelp : public QDialog
{
    Q_OBJECT

  public:
    explicit TfmHelp(QWidget *AParent = nullptr);

    // Reads AFileName into the page; false (and the page left empty) when it cannot be read.
    bool LoadPage(const QString &AFileName);
    QTextBrowser *tbHelp() const { return FtbHelp; }

  private:
    QTextBrowser *FtbHelp;
};

// Shows the help window of AOwner (made on first use, kept) with the page AFileName, or an error box
// naming the file when it cannot be read. Returns the window, null after the error.
TfmHelp *ShowHelp(QWidget *AOwner, const QString &AFileName = HelpFileName());
