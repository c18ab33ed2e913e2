#pragma once

// The application object. An exception that escapes an event handler is shown in a
// message box (its what() text, or an empty text for anything that is not a
// std::exception) and the process then ends with status 0.

#include <QApplication>

#include <exception>

class GuardedApplication : public QApplication
{
  public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the exception as the application's standard exception display does.
void showException(std::exception_ptr exception);
