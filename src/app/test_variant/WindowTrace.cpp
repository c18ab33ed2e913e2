/*
 * Prints a line on standard output for each status text set, each move of the progress bar and
 * each change in whether Start is enabled, in the order they happen.
 */
#include "WindowTrace.h"

#include <QEvent>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>

#include "Unit1.h"

namespace
{

void printLine(const QString& line)
{
    // Flushed after every line, so a test reading the pipe sees each change at once and not when a
    // buffer fills.
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Reports the Start button's enabled state: "start enabled" marks the idle window.
class EnabledWatcher : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            printLine(static_cast<QWidget*>(watched)->isEnabled() ? "start enabled"
                                                                   : "start disabled");
        // Returning false lets the event go on to the button, so watching never changes what the
        // window does.
        return false;
    }
};

} // namespace

void traceWindowChanges(TForm1& form)
{
    QObject::connect(&form, &TForm1::statusTextChanged,
                     [](const QString& text) { printLine("status " + text); });
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged,
                     [](int position) { printLine(QString("bar %1").arg(position)); });
    // The watcher is parented to the form, so it is deleted with the window.
    form.cmdStart->installEventFilter(new EnabledWatcher(&form));
}
