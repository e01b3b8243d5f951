// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/MessageListDelegate.h"

#include "display/MessageListModel.h"

namespace qp::display::ui {

void MessageListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(MessageListModel::UnreadRole).toBool()) {
        option->font.setBold(true);
        option->backgroundBrush = QColor(242, 242, 242);
        option->palette.setColor(QPalette::Text, Qt::black);
    }
}

} // namespace qp::display::ui
