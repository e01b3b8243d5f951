/*
 * Makes unread messages stand out in the list: after the base class has filled the style option,
 * they get bold black text on a light grey background.
 */
#include "app/ui/MessageListDelegate.h"

#include "app/MessageListModel.h"

namespace qp::app::ui {

void MessageListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(MessageListModel::UnreadRole).toBool()) {
        option->font.setBold(true);
        option->backgroundBrush = QColor(242, 242, 242);
        option->palette.setColor(QPalette::Text, Qt::black);
    }
}

} // namespace qp::app::ui
