#pragma once

// The main window TForm1 and its one instance Form1.

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FormUpdateView.h"
#include "Multilang.h"
#include "PortPreselection.h"
#include "ProgramSettings.h"
#include "WindowDrawing.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class TForm1 : public QDialog, public WindowDrawing
{
    Q_OBJECT

  public:
    // Builds the designed window and leaves every slot of LangText empty; FormCreate
    // runs afterwards, before the window is shown.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, in the designed order. The window owns them.
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdExit = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QComboBox* cboCOMPort = nullptr;
    QLabel* Image1 = nullptr;
    std::string LangText[LANG_TEXT_SLOTS];

    // The status line; its width follows the text, so a long text is never cut.
    void setStatusText(const QString& text);

    // The language steps of FormCreate for the current Language: fill LangText, set
    // the Chinese face, append the caption and set the button and label captions.
    void applyLanguage();

    // The drawing of the session's steps and of an attempt's changes.
    void drawChineseFace() override;
    void drawCaptions(const std::string& captionSuffix, const std::string& startCaption,
                      const std::string& exitCaption) override;
    void drawStatusText(const std::string& text) override;
    void drawProgressPosition(int position) override;
    void drawStartAndPortListEnabled(bool enabled) override;
    void moveFocusToExit() override;
    void selectPort(int index) override;
    std::string selectedPortName() const override;
    std::vector<std::string> portNames() const override;
    void appendPort(const std::string& name) override;
    bool isPortListEnabled() const override;
    void showMessage(const std::string& text) override;
    void endProcess(int status) override;

  signals:
    // Every status text set, in order (the window shows only the last one).
    void statusTextChanged(const QString& text);

  public slots:
    void cmdExitClick();
    void FormCreate();
    virtual void cmdStartClick();
    // A look at the cables attached, made each second once FormCreate is done: the list
    // follows a cable plugged in while the window is idle, until a port is picked by hand.
    void portDevicesChanged();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private slots:
    // The worker's wake-up, queued by the update view.
    void applyQueuedWorkerChanges();

  private:
    void buildDesign();

    PortPreselection portPreselection;
    QTimer* cableWatch = nullptr;

    // How the update worker reaches this window; detached before the window goes.
    std::shared_ptr<FormUpdateView> updateBridge;
};

extern TForm1* Form1;
