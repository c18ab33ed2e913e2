#pragma once

// The main window TForm1, its one instance Form1, and the process-wide settings of
// the program: the firmware file, the chosen port and the boot loader's line speed.

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Multilang.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// Plain character arrays: a worker thread may still read PortName while the process
// ends, so neither has a destructor that could run under it.
extern const char FirmwareFile[]; // "Q7N4-KRV-TW-Z105-0-V4_10_0.bin", in the current directory
constexpr std::size_t PORT_NAME_CAPACITY = 16;
extern char PortName[PORT_NAME_CAPACITY]; // "COM1".."COM50"; empty until Start is pressed

// The line speed for which the boot loader is loaded ("boot921.hex").
constexpr int32_t LoaderLineSpeed = 921600;

class TForm1 : public QDialog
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

  public slots:
    void cmdExitClick();
    void FormCreate();
    virtual void cmdStartClick();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildDesign();
};

extern TForm1* Form1;
