// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/ForwardingRuleDialog.h"

#include "app/Context.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kPatternHint =
    u"Write only @ + domain name to catch all addresses from the same domain. Write an asterisk "
    "to catch all addresses";

QComboBox* accountCombo(const config::AccountList& accounts, const QString& text) {
    auto* combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const config::Account& a : accounts)
        combo->addItem(a.UserName + u" <"_s + a.UserEmail + u'>');
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
    combo->setMinimumContentsLength(32);
    return combo;
}

} // namespace

ForwardingRuleDialog::ForwardingRuleDialog(Context& ctx, const retrieval::ForwardRule& rule,
                                           QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setObjectName(u"FFRule"_s);
    setWindowTitle(u"Message Forwarding Rule"_s);
    fromt = new QLineEdit(rule.from);
    fromt->setObjectName(u"fromt"_s);
    fromt->setToolTip(QString::fromUtf16(kPatternHint));
    toc = accountCombo(ctx_.accounts, rule.to);
    toc->setObjectName(u"toc"_s);
    toc->setToolTip(QString::fromUtf16(kPatternHint));
    forwardt = accountCombo(ctx_.accounts, rule.forwardTo);
    forwardt->setObjectName(u"forwardt"_s);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(u"From"_s, fromt);
    form->addRow(u"To"_s, toc);
    form->addRow(u"Forward To"_s, forwardt);

    auto* buttons = new QDialogButtonBox;
    okButton = buttons->addButton(u"OK"_s, QDialogButtonBox::AcceptRole);
    cancelButton = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &ForwardingRuleDialog::tryAccept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The hint is also shown in the window, where it is found without hovering.
    auto* hint = new QLabel(QString::fromUtf16(kPatternHint) + u'.');
    hint->setObjectName(u"hint"_s);
    hint->setWordWrap(true);
    hint->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(hint);
    layout->addStretch(1);
    layout->addWidget(buttons);
    resize(399, 266);
}

retrieval::ForwardRule ForwardingRuleDialog::rule() const {
    return {fromt->text().trimmed(), toc->currentText().trimmed(),
            forwardt->currentText().trimmed()};
}

void ForwardingRuleDialog::tryAccept() {
    const retrieval::RuleCheck check = retrieval::checkForwardRule(rule(), ctx_.accounts);
    if (!check.accepted()) {
        ctx_.prompter().warning(QString::fromUtf16(retrieval::kRuleFieldsWrongText) + u"\n\n"_s +
                                check.reason);
        return;
    }
    accept();
}

} // namespace qp::app::ui
