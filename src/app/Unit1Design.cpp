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
#include "Unit1.h"

namespace
{

// Left edge of every control; full-width controls end as far from the right side.
constexpr int MARGIN = 16;
constexpr int CLIENT_WIDTH = 401;
constexpr int CLIENT_HEIGHT = 503;
constexpr int FULL_WIDTH = CLIENT_WIDTH - 2 * MARGIN; // 369
const QPoint WINDOW_POSITION(425, 119);

const char* const DESIGN_CAPTION = "Tolvek Q7N4 "; // FormCreate appends the language's suffix

} // namespace

void TForm1::buildDesign()
{
    ensureResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(DESIGN_CAPTION));
    setWindowIcon(QIcon(QStringLiteral(":/q7n4/icon.png")));
    setFixedSize(CLIENT_WIDTH, CLIENT_HEIGHT);
    move(WINDOW_POSITION);
    setSizeGripEnabled(false);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(designFont(true));

    // Created in the designed order; each control but the port list has its own
    // regular font, so the window's bold face does not reach it.
    lblStatus = new QLabel(QStringLiteral("lblStatus"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setFont(designFont(false));
    lblStatus->setGeometry(MARGIN, 448, 51, 16);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(MARGIN, 8, 193, 33);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setScaledContents(false); // natural size from the top-left: the rest is clipped
    Image1->setPixmap(QPixmap::fromImage(logoImage()));

    cmdStart = new QPushButton(QStringLiteral("cmdStart"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStart->setFont(designFont(false));
    cmdStart->setLayoutDirection(Qt::LeftToRight);
    cmdStart->setGeometry(MARGIN, 400, 169, 41);
    cmdStart->setDefault(true);

    cmdExit = new QPushButton(QStringLiteral("cmdExit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setFont(designFont(false));
    cmdExit->setGeometry(216, 400, 169, 41);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(designFont(false));
    Memo1->setGeometry(MARGIN, 48, FULL_WIDTH, 313);
    Memo1->setPlainText(memo1DesignText());
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(MARGIN, 464, FULL_WIDTH, 25);
    ProgressBar1->setOrientation(Qt::Horizontal);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);

    cboCOMPort = new QComboBox(this);
    cboCOMPort->setObjectName(QStringLiteral("cboCOMPort"));
    cboCOMPort->setEditable(false);
    cboCOMPort->setGeometry(MARGIN, 368, FULL_WIDTH, 24);
    fillPortList(*cboCOMPort);
    cboCOMPort->setCurrentIndex(-1); // FormCreate selects "COM4"
    cboCOMPort->setFocusPolicy(Qt::StrongFocus);

    setTabOrder(cmdStart, cmdExit);
    setTabOrder(cmdExit, Memo1);
    setTabOrder(Memo1, ProgressBar1);
    setTabOrder(ProgressBar1, cboCOMPort);
    cmdStart->setFocus(); // first in the tab order
}
