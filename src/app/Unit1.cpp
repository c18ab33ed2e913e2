#include "Unit1.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstring>
#include <system_error>
#include <thread>

#include "AppShell.h"
#include "DesignFonts.h"
#include "FirmwareLoad.h"
#include "FirmwarePreCheck.h"
#include "PortList.h"
#include "StepResults.h"
#include "UpdateWorker.h"
#include "WindowDesign.h"
#include "download.h"
#include "message_sink.h"
#include "result_codes.h"

TForm1* Form1 = nullptr;

namespace
{

QString slotText(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    buildDesign();
    connect(cmdStart, &QPushButton::clicked, this, &TForm1::cmdStartClick);
    connect(cmdExit, &QPushButton::clicked, this, &TForm1::cmdExitClick);
    Form1 = this;
    updateBridge = std::make_shared<FormUpdateView>(*this);
    setUpdateView(updateBridge);
}

TForm1::~TForm1()
{
    // A worker may still be running: it keeps the bridge, which no longer leads here.
    updateBridge->detach();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::applyQueuedWorkerChanges()
{
    // Held here: a change may close the window, and the worker may then drop the view.
    const std::shared_ptr<FormUpdateView> bridge = updateBridge;
    bridge->applyQueuedChanges();
}

void TForm1::setStatusText(const QString& text)
{
    lblStatus->setText(text);
    lblStatus->resize(lblStatus->sizeHint().width(), lblStatus->height());
    emit statusTextChanged(text);
}

void TForm1::applyLanguage()
{
    LoadLangText(LangText, Language);
    if (Language == 1) {
        setFont(withFace(font(), windowDesign::CHINESE_FACE));
        cmdStart->setFont(withFace(cmdStart->font(), windowDesign::CHINESE_FACE));
        cmdExit->setFont(withFace(cmdExit->font(), windowDesign::CHINESE_FACE));
        lblStatus->setFont(withFace(lblStatus->font(), windowDesign::CHINESE_FACE));
        Memo1->setFont(withFace(Memo1->font(), windowDesign::CHINESE_FACE));
    }
    setWindowTitle(windowTitle() + slotText(LangText[CAPTION_SUFFIX]));
    cmdStart->setText(slotText(LangText[START_CAPTION]));
    cmdExit->setText(slotText(LangText[EXIT_CAPTION]));
    setStatusText(slotText(LangText[STATUS_CAPTION]));
}

void TForm1::FormCreate()
{
    Language = 1;
    applyLanguage();
    cboCOMPort->setCurrentIndex(DEFAULT_PORT_INDEX);

    if (!CheckFirmwareFile(this, FirmwareFile))
        return; // the failure is shown and the process is ending

    // The HEX loader reports a record beyond its image through this sink.
    set_message_sink(showEngineMessage);
    IdentityResult = loadUpdateImages();
    if (IdentityResult == RESULT_FIRMWARE_NOT_OPENED) {
        appShell().showMessage(slotText(LangText[FIRMWARE_NOT_FOUND]));
        appShell().exitProcess(0);
        return;
    }
    // Any other result (no boot loader, say) lets the window open: an update attempt
    // then fails at the phone, not here.
}

void TForm1::cmdExitClick()
{
    // During a download this only asks it to stop; the process ends right after, and
    // the worker, still running, no longer reaches the window.
    ReleaseResult = close_connection();
    updateBridge->detach();
    appShell().exitProcess(0);
}

void TForm1::cmdStartClick()
{
    ConnectResult = 0;
    IdentityResult = 0;
    DownloadResult = 0;
    ReleaseResult = 0;
    ProgressBar1->setValue(0);
    const QByteArray port = cboCOMPort->currentText().toLatin1();
    std::strncpy(PortName, port.constData(), PORT_NAME_CAPACITY - 1);
    PortName[PORT_NAME_CAPACITY - 1] = '\0';

    // The window stays locked until the worker's last steps unlock it.
    cmdStart->setEnabled(false);
    cboCOMPort->setEnabled(false);
    setStatusText(slotText(LangText[TURN_ON_PHONE]));
    cmdExit->setFocus();

    // The worker ends on its own; nobody waits for it. A thread that cannot be started
    // leaves the window locked until Exit.
    try {
        std::thread(UpdateWorker, nullptr).detach();
    } catch (const std::system_error&) {
    }
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Escape presses Exit, as a cancel button would; QDialog would only reject().
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdExit->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
