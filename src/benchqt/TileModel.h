#pragma once

// The tiles as a list model: one row per slot, in the core's order. A new snapshot
// changes only the rows whose tile changed (dataChanged per row); slots that appear are
// inserted, and a slot never leaves (a cable taken out greys its tile).

#include <QAbstractListModel>
#include <functional>
#include <vector>

#include "TileView.h"

class TileModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    enum Role { TileRole = Qt::UserRole + 1 };

    explicit TileModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A label typed in a tile goes to labelEdited; the tile shows it once the core has it.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Takes the tiles of a new snapshot; returns how many rows changed or came.
    int show(const std::vector<TileView>& tiles);
    const TileView& tile(int row) const { return tiles_[static_cast<size_t>(row)]; }

    // The tile in one line of words, for screen readers and the test build's trace.
    static QString describe(const TileView& tile);

  Q_SIGNALS:
    void labelEdited(const QString& key, const QString& label);

  private:
    std::vector<TileView> tiles_;
};
