/*
 * Paints each tile from the TileView that the model returns under TileRole, at one fixed size so
 * the list can lay the tiles out in a grid. paint works from the top down with a single rectangle,
 * `line`, that moves down by each row's height. The rows are the label beside its counts, the port
 * line, and the state in bold in the tone's word colour. Next comes either the port problem's
 * cause over two lines or a style-drawn progress bar. Last come up to four optional lines, drawn
 * while they still fit inside the tile. updateEditorGeometry puts the label editor over the label
 * row.
 */
#include "TileDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

#include "BenchWords.h"
#include "TileModel.h"

namespace
{

// Four tiles side by side and two rows fit a 1024 x 768 screen with the window's header
// and totals.
constexpr int TILE_WIDTH = 226;
constexpr int TILE_HEIGHT = 188;
constexpr int MARGIN = 8;
// The base row height in pixels: every row of the tile is this height or derived from it.
constexpr int LINE = 19;

// fill paints the tile's background, edge its border, and words the state text and the port
// problem's cause.
struct Colours {
    QColor fill, edge, words;
};

// Tones that share a look share a case: switchedOff and cableOut both get the grey set. waiting
// breaks out of the switch to the neutral set after it.
Colours coloursOf(TileView::Tone tone)
{
    switch (tone) {
    case TileView::Tone::working:
        return {QColor(0xe3, 0xee, 0xfb), QColor(0x3b, 0x78, 0xc4), QColor(0x1d, 0x4f, 0x91)};
    case TileView::Tone::updated:
        return {QColor(0xdc, 0xf3, 0xdc), QColor(0x2e, 0x8b, 0x3a), QColor(0x1b, 0x6b, 0x26)};
    case TileView::Tone::failed:
        return {QColor(0xfb, 0xde, 0xdc), QColor(0xc6, 0x28, 0x28), QColor(0xa3, 0x16, 0x16)};
    case TileView::Tone::portProblem:
        return {QColor(0xfd, 0xee, 0xd4), QColor(0xd9, 0x86, 0x0b), QColor(0x8a, 0x52, 0x00)};
    case TileView::Tone::switchedOff:
    case TileView::Tone::cableOut:
        return {QColor(0xe6, 0xe6, 0xe6), QColor(0xa8, 0xa8, 0xa8), QColor(0x6e, 0x6e, 0x6e)};
    case TileView::Tone::waiting:
        break;
    }
    return {QColor(0xf7, 0xf7, 0xf4), QColor(0x90, 0x90, 0x88), QColor(0x30, 0x30, 0x30)};
}

// Elides on the right to the line's width, so over-long text ends in an ellipsis instead of
// running into the next row or tile. The text is always centred vertically, and `flags` only
// chooses the horizontal side.
void drawLine(QPainter& painter, const QRect& line, const QString& text, int flags = Qt::AlignLeft)
{
    const QString fitted = painter.fontMetrics().elidedText(text, Qt::ElideRight, line.width());
    painter.drawText(line, flags | Qt::AlignVCenter, fitted);
}

// Words over two lines at most, the rest cut off with an ellipsis.
void drawWrapped(QPainter& painter, const QRect& box, const QString& text)
{
    const QFontMetrics metrics = painter.fontMetrics();
    QString first = text, rest;
    if (metrics.horizontalAdvance(text) > box.width()) {
        // Break at the last space that leaves the first line within the width; Chinese
        // words have no spaces between them, so there at the last character that fits.
        int cut = text.size();
        // Each pass moves `cut` back to the last space before it. When no space is left,
        // lastIndexOf gives -1, which ends the loop. For example, "Port busy now" that is too wide
        // starts at 13 and goes to 9; if "Port busy" fits, the first line is that and the rest is
        // "now".
        while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > box.width())
            cut = text.lastIndexOf(' ', cut - 1);
        // No space gives a first line that fits, so cut one character at a time instead. At least
        // one character is always kept, so the first line is never empty.
        if (cut <= 0) {
            cut = text.size();
            while (cut > 1 && metrics.horizontalAdvance(text.left(cut)) > box.width())
                --cut;
        }
        first = text.left(cut);
        // trimmed drops the space at the break. The rest is itself elided by drawLine, which is
        // what cuts off anything beyond two lines.
        rest = text.mid(cut).trimmed();
    }
    // The box is split into two equal halves, one line each. With the caller's height of 2 * LINE
    // - 2 = 36, each half is 18 pixels.
    const QRect top(box.left(), box.top(), box.width(), box.height() / 2);
    drawLine(painter, top, first);
    if (!rest.isEmpty())
        drawLine(painter, top.translated(0, top.height()), rest);
}

} // namespace

TileDelegate::TileDelegate(int language, QObject* parent)
    : QStyledItemDelegate(parent), language_(language)
{
}

QSize TileDelegate::tileSize()
{
    return {TILE_WIDTH, TILE_HEIGHT};
}

// option and index are ignored: every row gets the same size, which the grid layout relies on.
QSize TileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return tileSize();
}

void TileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    // A copy of the whole TileView as TileModel::data packs it for TileRole. The display text
    // alone would only give the label.
    const TileView tile = index.data(TileModel::TileRole).value<TileView>();
    const Colours colours = coloursOf(tile.tone);
    // A greyed tile gets grey text and a bar drawn without State_Enabled.
    const bool greyed = !tile.enabled || tile.tone == TileView::Tone::cableOut;
    const bool selected = option.state & QStyle::State_Selected;

    // Every pen, brush and font change below sits between save and restore, so the painter goes
    // back to the view in the state it came in.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 3-pixel inset leaves a gap between neighbouring tiles. A selected tile's border is 3
    // pixels in the palette's highlight; otherwise it is 1.5 pixels in the tone's edge colour.
    const QRect box = option.rect.adjusted(3, 3, -3, -3);
    painter->setPen(
        QPen(selected ? option.palette.highlight().color() : colours.edge, selected ? 3 : 1.5));
    painter->setBrush(colours.fill);
    painter->drawRoundedRect(box, 6, 6);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option.palette.text().color(), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(4, 4, -4, -4), 4, 4);
    }

    // The top margin is 2 pixels less than the others. The first row is 3 pixels taller than LINE
    // to hold the larger label font.
    const QRect inner = box.adjusted(MARGIN, MARGIN - 2, -MARGIN, -MARGIN);
    QRect line(inner.left(), inner.top(), inner.width(), LINE + 3);
    const QColor text = greyed ? QColor(0x80, 0x80, 0x80) : QColor(0x20, 0x20, 0x20);

    // The label, large, and the tile's counts beside it.
    QFont font = option.font;
    QFont large = font;
    large.setPointSizeF(font.pointSizeF() * 1.35);
    large.setBold(true);
    painter->setPen(text);
    painter->setFont(font);
    // The counts are drawn first, right-aligned, so their width is known. The label then gets the
    // rest of the row less a 6-pixel gap, and elides before it would overlap them. An empty label
    // shows a dash.
    const QString counts = QString("✔ %1   ✘ %2").arg(tile.updated).arg(tile.failed);
    const int countsWidth = painter->fontMetrics().horizontalAdvance(counts);
    drawLine(*painter, line, counts, Qt::AlignRight);
    painter->setFont(large);
    drawLine(*painter, line.adjusted(0, 0, -countsWidth - 6, 0),
             tile.label.isEmpty() ? QString("—") : tile.label);
    painter->setFont(font);

    // The port, and whether the slot is started or switched off.
    line.translate(0, line.height());
    line.setHeight(LINE);
    QString portLine = tile.port;
    // A switched-off slot shows only that, even if it is also started.
    if (!tile.enabled)
        portLine += "  · " + QString::fromUtf8(benchWord(BenchWord::slotSwitchedOff, language_));
    else if (tile.running)
        portLine += "  · " + QString::fromUtf8(benchWord(BenchWord::slotStarted, language_));
    drawLine(*painter, line, portLine);

    // The state in words, on its colour.
    line.translate(0, LINE + 2);
    // The state row is 4 pixels taller than the others to hold its bold font.
    line.setHeight(LINE + 4);
    QFont bold = font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(colours.words);
    drawLine(*painter, line, tile.state);
    painter->setFont(font);
    painter->setPen(text);

    // The port problem's cause, or the bar by bytes written.
    line.translate(0, line.height() + 2);
    line.setHeight(LINE);
    // The cause takes the place of the bar, so a port problem tile shows no bar. permille -1 means
    // no bar either. The bar's text is whole percent: 423 permille shows "42 %".
    if (!tile.detail.isEmpty()) {
        line.setHeight(2 * LINE - 2);
        painter->setPen(colours.words);
        drawWrapped(*painter, line, tile.detail);
        painter->setPen(text);
    } else if (tile.permille >= 0) {
        QStyleOptionProgressBar bar;
        bar.rect = line;
        bar.minimum = 0;
        bar.maximum = 1000;
        bar.progress = tile.permille;
        bar.textVisible = true;
        bar.text = QString::number(tile.permille / 10) + " %";
        bar.textAlignment = Qt::AlignCenter;
        bar.state =
            QStyle::State_Horizontal | (greyed ? QStyle::State_None : QStyle::State_Enabled);
        bar.palette = option.palette;
        bar.fontMetrics = painter->fontMetrics();
        const QWidget* widget = option.widget;
        // Uses the view's own style when the option names a widget, otherwise the application's.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }

    // While writing: the time left; after the end: the phone, its outcome (two lines)
    // and its time.
    line.translate(0, line.height() + 2);
    // A fixed order in which empty strings are skipped. A writing tile shows the time left and the
    // identity; an ended tile shows the identity, the outcome (two lines high) and the duration.
    const QString* lines[] = {&tile.timeLeft, &tile.identity, &tile.outcome, &tile.duration};
    for (const QString* next : lines) {
        const QString& more = *next;
        if (more.isEmpty())
            continue;
        const bool outcome = next == &tile.outcome;
        line.setHeight(outcome ? 2 * LINE - 2 : LINE);
        // A row whose bottom would pass the inner box by more than 2 pixels is not drawn, and
        // neither is anything after it.
        if (line.bottom() > inner.bottom() + 2)
            break;
        if (outcome)
            drawWrapped(*painter, line, more);
        else
            drawLine(*painter, line, more);
        line.translate(0, line.height());
    }
    painter->restore();
}

void TileDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex&) const
{
    // The label's editor sits over the label.
    const QRect box = option.rect.adjusted(3 + MARGIN, 3 + MARGIN - 4, -3 - MARGIN, 0);
    editor->setGeometry(box.left(), box.top(), box.width() * 2 / 3, LINE + 6);
}
