#include "ScreenPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "WindowDesign.h"
#include "WindowPlacement.h"

namespace
{

void moveInsideWorkArea(QWidget& window)
{
    const QPoint designed(windowDesign::WINDOW_LEFT, windowDesign::WINDOW_TOP);
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window.move(designed);
        return;
    }
    // The frame is the window manager's: known only once the window is shown.
    const QMargins frame =
        window.windowHandle() != nullptr ? window.windowHandle()->frameMargins() : QMargins();
    const QSize outer = window.size().grownBy(frame);
    const QRect area = screen->availableGeometry();
    const windowDesign::ScreenRect placed =
        windowDesign::placeInWorkArea({designed.x(), designed.y(), outer.width(), outer.height()},
                                      {area.x(), area.y(), area.width(), area.height()});
    // A top-level window's position is its frame's.
    window.move(placed.left, placed.top);
}

// Places the window again on its first paint, when it is mapped and framed, then goes.
class FramedPlacement : public QObject
{
  public:
    explicit FramedPlacement(QWidget& window) : QObject(&window), window(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window && event->type() == QEvent::Paint) {
            window.removeEventFilter(this);
            moveInsideWorkArea(window);
            deleteLater();
        }
        return false;
    }

  private:
    QWidget& window;
};

} // namespace

void placeOnScreen(QWidget& window)
{
    moveInsideWorkArea(window);
    window.installEventFilter(new FramedPlacement(window));
}
