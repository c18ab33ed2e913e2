#pragma once

// An application shell that records what the window would show and the exit it would
// take, instead of showing boxes and ending the test process. Installed for its
// lifetime.

#include <QString>
#include <QStringList>
#include <QVector>

#include "AppShell.h"

class RecordingShell final : public AppShell
{
  public:
    struct Error {
        QString text;
        QString caption;
    };

    RecordingShell() { setAppShell(this); }
    ~RecordingShell() override { setAppShell(nullptr); }
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text, const QString& caption) override
    {
        errors.push_back({text, caption});
    }
    void exitProcess(int status) override { exits.push_back(status); }

    QStringList messages;
    QVector<Error> errors;
    QVector<int> exits;
};
