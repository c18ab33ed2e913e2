#include "Unit1.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "AppShell.h"
#include "DesignFonts.h"
#include "MainWindowSteps.h"
#include "MemoText.h"
#include "PortList.h"
#include "WindowDesign.h"

TForm1* Form1 = nullptr;

namespace
{

constexpr int CABLE_WATCH_PERIOD_MS = 1000;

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
    connect(cboCOMPort, qOverload<int>(&QComboBox::activated), this,
            [this] { portPreselection.pickedByHand(); });
    // The cables are looked at again each second: reading sysfs takes well under a
    // millisecond, and a plug-in has no signal of its own that a folder's links follow.
    cableWatch = new QTimer(this);
    cableWatch->setInterval(CABLE_WATCH_PERIOD_MS);
    connect(cableWatch, &QTimer::timeout, this, &TForm1::portDevicesChanged);
    Form1 = this;
    updateBridge = std::make_shared<FormUpdateView>(*this);
    setUpdateView(updateBridge);
}

TForm1::~TForm1()
{
    // A worker may still be running: it keeps the bridge, which no longer leads here.
    windowGoneSteps(*updateBridge);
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
    languageSteps(*this, LangText);
}

void TForm1::FormCreate()
{
    formCreateSteps(*this, LangText, showEngineMessage);
    cableWatch->start();
}

void TForm1::portDevicesChanged()
{
    portPreselection.devicesChanged(*this);
}

void TForm1::cmdExitClick()
{
    exitClickSteps(*this, *updateBridge);
}

void TForm1::cmdStartClick()
{
    startClickSteps(*this, LangText);
}

void TForm1::drawChineseFace()
{
    setFont(withFace(font(), windowDesign::CHINESE_FACE));
    cmdStart->setFont(withFace(cmdStart->font(), windowDesign::CHINESE_FACE));
    cmdExit->setFont(withFace(cmdExit->font(), windowDesign::CHINESE_FACE));
    lblStatus->setFont(withFace(lblStatus->font(), windowDesign::CHINESE_FACE));
    Memo1->setFont(withFace(Memo1->font(), windowDesign::CHINESE_FACE));
    fitMemoToFallbackFace(*Memo1);
}

void TForm1::drawCaptions(const std::string& captionSuffix, const std::string& startCaption,
                          const std::string& exitCaption)
{
    setWindowTitle(windowTitle() + slotText(captionSuffix));
    cmdStart->setText(slotText(startCaption));
    cmdExit->setText(slotText(exitCaption));
}

void TForm1::drawStatusText(const std::string& text)
{
    setStatusText(slotText(text));
}

void TForm1::drawProgressPosition(int position)
{
    ProgressBar1->setValue(position);
}

void TForm1::drawStartAndPortListEnabled(bool enabled)
{
    // Start is the last control to become usable and the first to stop being so: a Start
    // pressed the moment it can be finds the whole window as the new attempt leaves it.
    if (enabled) {
        cboCOMPort->setEnabled(true);
        cmdStart->setEnabled(true);
    } else {
        cmdStart->setEnabled(false);
        cboCOMPort->setEnabled(false);
    }
}

void TForm1::moveFocusToExit()
{
    cmdExit->setFocus();
}

void TForm1::selectPort(int index)
{
    cboCOMPort->setCurrentIndex(index);
}

std::string TForm1::selectedPortName() const
{
    return cboCOMPort->currentText().toStdString();
}

std::vector<std::string> TForm1::portNames() const
{
    std::vector<std::string> names;
    for (int index = 0; index < cboCOMPort->count(); ++index)
        names.push_back(cboCOMPort->itemText(index).toStdString());
    return names;
}

void TForm1::appendPort(const std::string& name)
{
    cboCOMPort->addItem(QString::fromStdString(name));
}

bool TForm1::isPortListEnabled() const
{
    return cboCOMPort->isEnabled();
}

void TForm1::showMessage(const std::string& text)
{
    appShell().showMessage(slotText(text));
}

void TForm1::endProcess(int status)
{
    appShell().exitProcess(status);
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
