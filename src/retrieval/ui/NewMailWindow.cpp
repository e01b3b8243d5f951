// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/ui/NewMailWindow.h"

#include "display/ui/MessageListDelegate.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

namespace qp::retrieval::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {
// Lists mail rows in a table above two buttons and turns a click into a request for the main
// window. showNotice fills the model, then shows, centres and raises the window. The constructor
// and each resize go through placeControls, which positions the children by hand, without a
// layout. A row click and the restore button both end in restoreClick. The widths follow the
// model's column order and are applied again on each fill.
constexpr int kColumnWidths[display::MessageListModel::ColumnCount] = {309, 125, 125, 66, 125};
constexpr int kMargin = 8;
} // namespace

NewMailWindow::NewMailWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(u"FNotifyWindow"_s);
    // A title bar without border icons; the window must not hide behind others while the main
    // window sits in the notification area.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(loadMessage(resources::MsgYouHaveGotNewEmail));

    lvHeadersN = new QTableView(this);
    lvHeadersN->setObjectName(u"lvHeadersN"_s);
    lvHeadersN->setModel(&model_);
    lvHeadersN->setItemDelegate(new display::ui::MessageListDelegate(lvHeadersN));
    lvHeadersN->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHeadersN->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvHeadersN->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHeadersN->setDragEnabled(false);
    lvHeadersN->verticalHeader()->hide();
    lvHeadersN->setShowGrid(false);
    lvHeadersN->setWordWrap(false);
    lvHeadersN->verticalHeader()->setDefaultSectionSize(lvHeadersN->fontMetrics().height() + 4);
    for (int c = 0; c < display::MessageListModel::ColumnCount; ++c)
        lvHeadersN->setColumnWidth(c, kColumnWidths[c]);
    // The view emits clicked for valid cells only, so a click on the empty area below the rows
    // does not restore.
    connect(lvHeadersN, &QTableView::clicked, this, [this] { restoreClick(); });

    closebtn = new QPushButton(loadMessage(resources::MsgClose), this);
    closebtn->setObjectName(u"closebtn"_s);
    // Push buttons in a dialog are auto-default, and a focused one would take Enter. With that off
    // here, Enter goes to the default button, openbtn.
    closebtn->setAutoDefault(false);
    connect(closebtn, &QPushButton::clicked, this, &QDialog::reject);
    openbtn = new QPushButton(loadMessage(resources::MsgRestore), this);
    openbtn->setObjectName(u"openbtn"_s);
    openbtn->setToolTip(loadMessage(resources::MsgRestoreHint));
    openbtn->setDefault(true);
    connect(openbtn, &QPushButton::clicked, this, [this] { restoreClick(); });

    // The five columns add up to 750 pixels, so they fit this width with 4 over.
    resize(754, 300);
    // A hidden window gets its resize event only when it is shown, so the children are placed here
    // as well.
    placeControls();
}

void NewMailWindow::fill(const QString& caption, std::vector<display::MessageListRow> rows) {
    setWindowTitle(caption);
    // The model's column captions are the message strings "Subject", "From",
    // "Date (yyyy/mm/dd)", "Size (KB)" and "To", without a sort mark.
    model_.setRows(std::move(rows));
    for (int c = 0; c < display::MessageListModel::ColumnCount; ++c)
        lvHeadersN->setColumnWidth(c, kColumnWidths[c]);
}

bool NewMailWindow::showNotice(const retrieval::AutoCheckNotice& notice,
                               std::vector<display::MessageListRow> rows) {
    if (!notice.showNotifyWindow)
        return false;
    // Filled before show, so that the reused window does not appear with the rows of the previous
    // notice.
    fill(notice.notifyCaption, std::move(rows));
    lvHeadersN->clearSelection();
    show();
    // After show the frame is known, so the whole window, frame included, is centred.
    centreOnDesktop();
    raise();
    return true;
}

void NewMailWindow::centreOnDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    // move takes the corner of the frame, not of the area inside it, so the centred frame
    // rectangle serves as it is.
    move(frame.topLeft());
}

void NewMailWindow::restoreClick() {
    Q_EMIT restoreRequested();
    close();
}

void NewMailWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeControls();
}

void NewMailWindow::placeControls() {
    const int buttonHeight = std::max(closebtn->sizeHint().height(), openbtn->sizeHint().height());
    const int buttonWidth =
        std::max({closebtn->sizeHint().width(), openbtn->sizeHint().width(), 75});
    // With a window of 754 x 300 and buttons of 75 x 24, the bar starts at 268, the table gets a
    // height of 260, and the buttons start at x = 297 and 382. In a very low window the table's
    // height stops at 0 instead of going negative.
    const int barTop = height() - buttonHeight - kMargin;
    lvHeadersN->setGeometry(0, 0, width(), std::max(0, barTop - kMargin));
    const int middle = width() / 2;
    closebtn->setGeometry(middle - kButtonGap - buttonWidth, barTop, buttonWidth, buttonHeight);
    openbtn->setGeometry(middle + kButtonGap, barTop, buttonWidth, buttonHeight);
}

} // namespace qp::retrieval::ui
