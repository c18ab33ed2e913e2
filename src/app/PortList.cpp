#include "PortList.h"

#include <QComboBox>
#include <QStyledItemDelegate>

namespace
{

// The style's own item height follows the font (21 pixels for the bold face); the
// designed list has items of a fixed height.
class FixedHeightItems final : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), PORT_ITEM_HEIGHT};
    }
};

} // namespace

QStringList comPortNames()
{
    QStringList names;
    for (int index = 0; index < COM_PORT_COUNT; ++index)
        names << QString::fromStdString(comPortName(index));
    return names;
}

void fillPortList(QComboBox& list)
{
    list.setItemDelegate(new FixedHeightItems(&list));
    list.addItems(comPortNames());
}
