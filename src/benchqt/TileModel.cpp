/*
 * Holds the tiles the window shows, one row each, and gives them to views: the label for display
 * and editing, a long text for tool tips and screen readers, and the whole TileView for the
 * delegate. show is the only way tiles_ changes. An edit typed in a tile only raises labelEdited.
 */
#include "TileModel.h"

Q_DECLARE_METATYPE(TileView)

TileModel::TileModel(QObject* parent) : QAbstractListModel(parent) {}

int TileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(tiles_.size());
}

QVariant TileModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or a row past the end gives an empty QVariant.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TileView& shown = tile(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return shown.label;
    // The full text, not elided: the socket or else the port first, then each part of describe on
    // its own line.
    case Qt::ToolTipRole:
        // Everything, unshortened, with the socket.
        return (shown.location.isEmpty() ? shown.port : shown.location) + "\n" +
               describe(shown).replace(" | ", "\n");
    case Qt::AccessibleTextRole:
        return describe(shown);
    case TileRole:
        return QVariant::fromValue(shown);
    default:
        return {};
    }
}

Qt::ItemFlags TileModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TileModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // tiles_ is left untouched, so the tile keeps its old label until a later snapshot carries the
    // new one. The signal fires only when the trimmed text differs. true is returned either way,
    // so the editor closes.
    const QString label = value.toString().trimmed();
    if (label != tile(index.row()).label)
        Q_EMIT labelEdited(tile(index.row()).key, label);
    return true;
}

// Rows are compared with operator==, and only rows that differ are replaced and signalled. New
// rows past the old end come in one insertion. For example, with 4 rows held and 6 given, where
// row 1 differs, the result is 1 + 2 = 3. Rows past the end of a shorter list are left as they
// were.
int TileModel::show(const std::vector<TileView>& tiles)
{
    int changed = 0;
    const size_t kept = std::min(tiles.size(), tiles_.size());
    for (size_t row = 0; row < kept; ++row) {
        if (tiles_[row] == tiles[row])
            continue;
        tiles_[row] = tiles[row];
        const QModelIndex at = index(static_cast<int>(row));
        Q_EMIT dataChanged(at, at);
        ++changed;
    }
    if (tiles.size() > tiles_.size()) {
        beginInsertRows({}, static_cast<int>(tiles_.size()), static_cast<int>(tiles.size()) - 1);
        tiles_.insert(tiles_.end(), tiles.begin() + static_cast<long>(tiles_.size()), tiles.end());
        endInsertRows();
        changed += static_cast<int>(tiles.size() - kept);
    }
    return changed;
}

QString TileModel::describe(const TileView& tile)
{
    // An empty label is replaced by the key, so each line still names its slot.
    QStringList parts{tile.label.isEmpty() ? tile.key : tile.label, tile.port, tile.state};
    if (!tile.detail.isEmpty())
        parts << tile.detail;
    if (tile.permille >= 0)
        parts << QString::number(tile.permille / 10) + " %";
    for (const QString& more : {tile.timeLeft, tile.identity, tile.outcome, tile.duration})
        if (!more.isEmpty())
            parts << more;
    parts << QString("%1/%2").arg(tile.updated).arg(tile.failed);
    return parts.join(" | ");
}
