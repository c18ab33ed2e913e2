/*
 * Start-up messages and process exits all go through one AppShell: appShell() returns the shell
 * installed by setAppShell if there is one, otherwise a static Qt shell that shows
 * application-modal boxes and calls std::exit. showEngineMessage turns the engine's UTF-8 C
 * strings into a showError call.
 */
#include "AppShell.h"

#include <QMessageBox>

#include <cstdlib>

#include "WindowDesign.h"

namespace
{

void showModalBox(const QString& text, const QString& caption)
{
    // exec() blocks until OK is pressed, and while it runs the application-wide modality keeps
    // every other window from taking input.
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

class QtAppShell final : public AppShell
{
  public:
    void showMessage(const QString& text) override
    {
        showModalBox(text, QString::fromLatin1(windowDesign::MESSAGE_BOX_CAPTION));
    }
    void showError(const QString& text, const QString& caption) override
    {
        showModalBox(text, caption);
    }
    void exitProcess(int status) override { std::exit(status); }
};

QtAppShell realShell;
AppShell* installedShell = nullptr;

} // namespace

AppShell& appShell()
{
    return installedShell != nullptr ? *installedShell : realShell;
}

void setAppShell(AppShell* shell)
{
    installedShell = shell;
}

void showEngineMessage(const char* text, const char* caption)
{
    appShell().showError(QString::fromUtf8(text), QString::fromUtf8(caption));
}
