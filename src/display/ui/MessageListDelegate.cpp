// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/ui/MessageListDelegate.h"

#include "display/MessageListModel.h"

#include <QApplication>
#include <QStyle>

namespace qp::display::ui {

void MessageListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(MessageListModel::UnreadRole).toBool()) {
        option->font.setBold(true);
        option->backgroundBrush = QColor(242, 242, 242);
        option->palette.setColor(QPalette::Text, Qt::black);
    }
    // Possible spam: a question mark before the subject and the subject in amber, so that it
    // stands out without being taken for read or unread.
    if (index.column() == MessageListModel::SubjectColumn &&
        index.data(MessageListModel::PossibleSpamRole).toBool()) {
        const QWidget* widget = option->widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = style->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, widget);
        const int side = option->fontMetrics.height();
        option->decorationSize = QSize(side, side);
        option->palette.setColor(QPalette::Text, QColor(160, 82, 0));
    }
}

} // namespace qp::display::ui
