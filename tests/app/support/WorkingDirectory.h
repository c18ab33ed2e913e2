#pragma once

// Runs a test in a fresh temporary directory as the current directory (the program
// finds its files by relative name) and goes back when it ends.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "sample_files.h"

class ScopedWorkingDirectory
{
  public:
    ScopedWorkingDirectory() : previous_(QDir::currentPath())
    {
        QDir::setCurrent(directory_.path());
    }
    ~ScopedWorkingDirectory() { QDir::setCurrent(previous_); }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    bool isValid() const { return directory_.isValid(); }
    std::string path() const { return directory_.path().toStdString(); }

    // The demo firmware image (the smallest size) and the demo boot921.hex.
    bool writeSampleFiles() const { return write_sample_files(path(), DEMO_FIRMWARE_MIN_SIZE); }
    bool writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(directory_.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    bool removeFile(const QString& name) const { return QFile::remove(directory_.filePath(name)); }
    QString filePath(const QString& name) const { return directory_.filePath(name); }

  private:
    QTemporaryDir directory_;
    QString previous_;
};
