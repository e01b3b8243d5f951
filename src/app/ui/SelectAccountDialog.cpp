// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/SelectAccountDialog.h"

#include "app/Context.h"
#include "keys/ui/AddressBookDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

// The dialog owns its widgets through Qt's parent links, and the signal handlers read the fields
// set up here. Callers that need just an account call hideDestination() before showing it.
SelectAccountDialog::SelectAccountDialog(Context& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setWindowTitle(u"Forward Message"_s);
    auto* layout = new QVBoxLayout(this);
    accounts = new QListWidget;
    // Row 0 is the fallback when no login name equals the default account. The loop runs to the
    // end, so of two matches at rows 1 and 3, row 3 is chosen.
    int chosen = 0;
    for (size_t i = 0; i < ctx_.accounts.size(); ++i) {
        const config::Account& a = ctx_.accounts[i];
        auto* item = new QListWidgetItem(a.UserName + u" <"_s + a.UserEmail + u'>');
        item->setTextAlignment(Qt::AlignCenter);
        accounts->addItem(item);
        // Without the empty check, an account with no login name would match a DefaultAccount that
        // is not set.
        if (!a.Id_Login_UserName.isEmpty() && a.Id_Login_UserName == ctx_.options.DefaultAccount)
            chosen = int(i);
    }
    accounts->setCurrentRow(ctx_.accounts.empty() ? -1 : chosen);
    layout->addWidget(accounts, 1);
    auto* row = new QHBoxLayout;
    destinoLabel = new QLabel(u"To"_s);
    destino = new QLineEdit;
    destinoLabel->setBuddy(destino);
    selectemailto = new QToolButton;
    selectemailto->setText(u"Address Book"_s);
    selectemailto->setToolTip(u"Address Book"_s);
    row->addWidget(destinoLabel);
    row->addWidget(destino, 1);
    row->addWidget(selectemailto);
    layout->addLayout(row);
    // As a child the list is deleted with the dialog, but Qt::ToolTip makes it a window of its
    // own, so it can reach past the dialog's edge and is placed in screen coordinates.
    direcciones = new QListWidget(this);
    direcciones->setWindowFlags(Qt::ToolTip);
    direcciones->hide();
    completion_ = keys::loadCompletionList(ctx_);
    // textEdited comes from the user's typing, not from setText(), so filling in a suggestion or a
    // chosen contact does not open the list again.
    connect(destino, &QLineEdit::textEdited, this, [this] {
        direcciones->hide();
        const QStringList s = keys::completionSuggestions(completion_, destino->text());
        if (s.isEmpty())
            return;
        direcciones->clear();
        direcciones->addItems(s);
        const QPoint below = destino->mapToGlobal(QPoint(0, destino->height() + 2));
        direcciones->setGeometry(below.x(), below.y(), destino->width(), 160);
        direcciones->show();
    });
    connect(direcciones, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        destino->setText(item->text());
        destino->selectAll();
        direcciones->hide();
    });
    connect(selectemailto, &QToolButton::clicked, this, [this] {
        keys::ui::AddressBookDialog book(ctx_, this);
        book.choosing = true;
        book.exec();
        if (!book.chosen.email.isEmpty())
            destino->setText(
                keys::addressFieldText(keys::reorderedName(book.chosen.name), book.chosen.email));
    });
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(u"&OK"_s, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // isHidden() reports the explicit hide done by hideDestination(), so in that mode OK works
        // without an address.
        if (!destino->isHidden() && destino->text().trimmed().isEmpty()) {
            ctx_.prompter().warning(u"Please write the destination email address!"_s);
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(418, 240);
}

void SelectAccountDialog::hideDestination() {
    for (QWidget* w : std::initializer_list<QWidget*>{destinoLabel, destino, selectemailto})
        w->hide();
}

int SelectAccountDialog::selectedAccount() const {
    // Items are added one per account in order, so the row is also the index into ctx_.accounts;
    // it is -1 when there are no accounts.
    return accounts->currentRow();
}

} // namespace qp::app::ui
