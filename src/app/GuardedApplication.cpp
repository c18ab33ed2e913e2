/*
 * Each event delivery is wrapped in a catch-all: an escaping exception is shown, then exit status
 * 0 is requested.
 */
#include "GuardedApplication.h"

#include "AppShell.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(std::current_exception());
        appShell().exitProcess(0);
        // This is reached only when a test shell returns from exitProcess.
        return false;
    }
}

void showException(std::exception_ptr exception)
{
    QString text;
    try {
        // Rethrowing is the only way to get at the object held by an exception_ptr.
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        text = QString::fromLocal8Bit(error.what());
    } catch (...) {
        // Anything else is shown with an empty message.
    }
    appShell().showMessage(text);
}
