#pragma once

// Paints one tile: the label and its counts, the port, the state in words on the
// state's colour, a bar by bytes written, the time left, and after the phone's end its
// identity, outcome and time. A tile of a switched-off slot or a cable taken out is
// greyed. Editing a tile edits its label.

#include <QStyledItemDelegate>

class TileDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    TileDelegate(int language, QObject* parent = nullptr);

    // Every tile is the same size, so that the list reflows them in a grid.
    static QSize tileSize();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

  private:
    int language_;
};
