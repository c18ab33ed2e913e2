// The designed window: size, position, fonts, the seven controls, tab order, logo and icon.

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "DesignFonts.h"
#include "LogoJpeg.h"
#include "MemoText.h"
#include "PortList.h"
#include "Resources.h"
#include "ScreenPlacement.h"
#include "Unit1.h"
#include "WindowDesign.h"

namespace
{

void place(QWidget& control, const windowDesign::ControlRect& rect)
{
    control.setGeometry(rect.left, rect.top, rect.width, rect.height);
}

} // namespace

void TForm1::buildDesign()
{
    ensureResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(windowDesign::CAPTION));
    setWindowIcon(QIcon(QStringLiteral(":/q7n4/icon.png")));
    setFixedSize(windowDesign::CLIENT_WIDTH, windowDesign::CLIENT_HEIGHT);
    placeOnScreen(*this);
    setSizeGripEnabled(false);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(designFont(true));

    // Created in the designed order; each control but the port list has its own
    // regular font, so the window's bold face does not reach it.
    lblStatus = new QLabel(QStringLiteral("lblStatus"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setFont(designFont(false));
    place(*lblStatus, windowDesign::LBL_STATUS);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    place(*Image1, windowDesign::IMAGE1);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setScaledContents(false); // natural size from the top-left: the rest is clipped
    Image1->setPixmap(QPixmap::fromImage(logoImage()));

    cmdStart = new QPushButton(QStringLiteral("cmdStart"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStart->setFont(designFont(false));
    cmdStart->setLayoutDirection(Qt::LeftToRight);
    place(*cmdStart, windowDesign::CMD_START);
    cmdStart->setDefault(true);

    cmdExit = new QPushButton(QStringLiteral("cmdExit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setFont(designFont(false));
    place(*cmdExit, windowDesign::CMD_EXIT);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(designFont(false));
    place(*Memo1, windowDesign::MEMO1);
    Memo1->setPlainText(memo1DesignText());
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    place(*ProgressBar1, windowDesign::PROGRESS_BAR1);
    ProgressBar1->setOrientation(Qt::Horizontal);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);

    cboCOMPort = new QComboBox(this);
    cboCOMPort->setObjectName(QStringLiteral("cboCOMPort"));
    cboCOMPort->setEditable(false);
    place(*cboCOMPort, windowDesign::CBO_COM_PORT);
    fillPortList(*cboCOMPort);
    cboCOMPort->setCurrentIndex(-1); // FormCreate selects "COM4"
    cboCOMPort->setFocusPolicy(Qt::StrongFocus);

    setTabOrder(cmdStart, cmdExit);
    setTabOrder(cmdExit, Memo1);
    setTabOrder(Memo1, ProgressBar1);
    setTabOrder(ProgressBar1, cboCOMPort);
    cmdStart->setFocus(); // first in the tab order
}
