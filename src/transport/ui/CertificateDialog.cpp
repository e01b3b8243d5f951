// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/ui/CertificateDialog.h"

#include "resources/MessageStrings.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp::transport::ui {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {
// Makes a value label owned by the parent. Plain text matters because subject and issuer come from
// the server's certificate: markup in them is shown as typed, not rendered.
QLabel* valueLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The user compares the fingerprint with the provider's and may copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}
// Brings captions with and without a colon to one form, since the caller adds its own: "Issued to:
// " and "Issued to" both end up as "Issued to:" in the form.
QString withoutTrailingColon(QString caption) {
    caption = caption.trimmed();
    if (caption.endsWith(u':'))
        caption.chop(1);
    return caption;
}
} // namespace

// Builds the fixed parts only; the value labels stay empty until setProblem() fills them, so a
// caller that skips ask() must call it before showing the window.
CertificateDialog::CertificateDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(u"FCertificate"_s);
    setWindowTitle(loadMessage(resources::MsgServerCertificate));
    HeadingLabel = valueLabel(this, u"HeadingLabel"_s);
    QFont bold = HeadingLabel->font();
    bold.setBold(true);
    HeadingLabel->setFont(bold);
    ReasonsLabel = valueLabel(this, u"ReasonsLabel"_s);
    FingerprintLabel = valueLabel(this, u"FingerprintLabel"_s);
    // In a fixed-width font the characters line up, which helps when comparing the fingerprint by
    // eye.
    FingerprintLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    SubjectLabel = valueLabel(this, u"SubjectLabel"_s);
    IssuerLabel = valueLabel(this, u"IssuerLabel"_s);
    ExpiryLabel = valueLabel(this, u"ExpiryLabel"_s);
    QuestionLabel = valueLabel(this, u"QuestionLabel"_s);

    // The form has no parent yet; addLayout() below hands it to the window's layout, which then
    // owns it.
    auto* form = new QFormLayout;
    form->addRow(withoutTrailingColon(loadMessage(resources::MsgCertificateReason)) + u':',
                 ReasonsLabel);
    form->addRow(withoutTrailingColon(loadMessage(resources::MsgCertificateFingerprint)) + u':',
                 FingerprintLabel);
    form->addRow(withoutTrailingColon(loadMessage(resources::MsgCertificateIssuedTo)) + u':',
                 SubjectLabel);
    form->addRow(withoutTrailingColon(loadMessage(resources::MsgCertificateIssuedBy)) + u':',
                 IssuerLabel);
    form->addRow(withoutTrailingColon(loadMessage(resources::MsgCertificateValidUntil)) + u':',
                 ExpiryLabel);

    auto* buttons = new QDialogButtonBox(this);
    // The role decides which signal a click sends: AcceptRole ends in accept(), RejectRole in
    // reject(). Swapping the roles would turn a refusal into trust.
    AcceptBtn = buttons->addButton(loadMessage(resources::MsgAcceptForThisAccount),
                                   QDialogButtonBox::AcceptRole);
    AcceptBtn->setObjectName(u"AcceptBtn"_s);
    RefuseBtn = buttons->addButton(loadMessage(resources::MsgRefuseCertificate),
                                   QDialogButtonBox::RejectRole);
    RefuseBtn->setObjectName(u"RefuseBtn"_s);
    // Enter must never trust a certificate by accident.
    AcceptBtn->setAutoDefault(false);
    RefuseBtn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeadingLabel);
    layout->addLayout(form);
    layout->addWidget(QuestionLabel);
    layout->addWidget(buttons);
    setMinimumWidth(560);
}

// Overwrites every value label, so nothing from an earlier problem remains when the window is used
// again.
void CertificateDialog::setProblem(const net::CertificateProblem& p) {
    HeadingLabel->setText(formatMessage(resources::MsgCertificateNotVerified,
                                        {p.host + u':' + QString::number(p.port)}));
    // One reason per line; the label is plain text, so a newline is enough to break it.
    ReasonsLabel->setText(p.reasons.join(u'\n'));
    FingerprintLabel->setText(p.fingerprint);
    SubjectLabel->setText(p.subject);
    IssuerLabel->setText(p.issuer);
    // An expiry that is not a valid date leaves the field blank.
    ExpiryLabel->setText(p.expires.isValid() ? QLocale().toString(p.expires, QLocale::ShortFormat)
                                             : QString());
    QuestionLabel->setText(formatMessage(resources::MsgCertificateTrustQuestion, {p.account}));
    // Space presses the focused button, so the focus starts on refusal, as the default for Enter
    // does.
    RefuseBtn->setFocus();
}

// Blocks in exec() until the user decides. Escape or closing the window counts as a refusal,
// because QDialog rejects on both.
bool CertificateDialog::ask(const net::CertificateProblem& problem) {
    setProblem(problem);
    return exec() == QDialog::Accepted;
}

} // namespace qp::transport::ui
