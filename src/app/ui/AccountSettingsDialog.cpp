// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/AccountSettingsDialog.h"

#include "app/Context.h"
#include "config/AccountsFile.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "store/AccountFolders.h"
#include "transport/net/DomainSettings.h"
#include "transport/smtp/SmtpClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::formatMessage;
using resources::loadMessage;

namespace {

// In the stored order (the index is what the accounts file keeps), named as mail clients name
// them.
const QStringList kSecurities = {u"None"_s, u"STARTTLS"_s, u"SSL/TLS"_s, u"STARTTLS, required"_s};
// The items of both security choices are the stored values.
enum Security {
    Off = config::SecurityOff,
    Explicit = config::SecurityExplicit,
    Implicit = config::SecurityImplicit,
    RequireTls = config::SecurityRequiredTls
};
using config::MailService;
const QString kIncomplete = u"The settings are incomplete!"_s;

// The box has no parent yet; adding it to a layout of the page hands it over to that page, which
// then deletes it.
QComboBox* choice(const QStringList& items) {
    auto* box = new QComboBox;
    box->addItems(items);
    return box;
}

// A port typed by the user: a number in 1..65535, or none.
std::optional<int> portOf(const QString& text) {
    // toInt alone would accept any integer: " 995 " gives 995, while "0", "70000" and "abc" all
    // give no port.
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

// Widgets side by side, from the left.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* layout = new QHBoxLayout;
    for (QWidget* w : widgets)
        layout->addWidget(w);
    layout->addStretch();
    return layout;
}

bool hasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

// The dialog edits the accounts of the context directly, so copies of them and of the default
// account are taken before anything else happens. reject puts these copies back, and accept is the
// only place that writes the accounts to disk. The window is laid out first, then the signals are
// connected, and the first account is shown last.
AccountSettingsDialog::AccountSettingsDialog(Context& ctx, retrieval::MailTransport& transport,
                                             QWidget* parent)
    : QDialog(parent), ctx_(ctx), transport_(transport), before_(ctx.accounts),
      defaultBefore_(ctx.options.DefaultAccount) {
    setWindowTitle(u"Account Settings"_s);
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    accounts = new QListWidget;
    accounts->setMinimumWidth(200);
    left->addWidget(accounts, 1);
    auto* listButtons = new QHBoxLayout;
    AddAccBtn = new QPushButton(u"Add"_s);
    deletebtn = new QPushButton(u"Delete"_s);
    listButtons->addWidget(AddAccBtn);
    listButtons->addWidget(deletebtn);
    left->addLayout(listButtons);
    body->addLayout(left);

    auto* right = new QVBoxLayout;
    DF = new QLabel(u"Default Account"_s);
    QFont bold = DF->font();
    bold.setBold(true);
    DF->setFont(bold);
    right->addWidget(DF);
    publishedOffer = new QFrame;
    publishedOffer->setFrameShape(QFrame::StyledPanel);
    auto* offer = new QVBoxLayout(publishedOffer);
    publishedText = new QLabel;
    publishedText->setWordWrap(true);
    publishedText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    usePublishedBtn = new QPushButton(u"&Use These Settings"_s);
    dismissPublishedBtn = new QPushButton(u"Dismiss"_s);
    offer->addWidget(publishedText);
    auto* offerButtons = new QHBoxLayout;
    offerButtons->addStretch();
    offerButtons->addWidget(usePublishedBtn);
    offerButtons->addWidget(dismissPublishedBtn);
    offer->addLayout(offerButtons);
    publishedOffer->setVisible(false);
    right->addWidget(publishedOffer);
    // The page builders create the fields that the connections further down use, so they must run
    // before those. The order of the tabs matters too: index 0 is taken as the incoming and 1 as
    // the outgoing page elsewhere.
    pcSetup = new QTabWidget;
    pcSetup->addTab(incomingPage(), u"Incoming"_s);
    pcSetup->addTab(outgoingPage(), u"Outgoing"_s);
    pcSetup->addTab(identityPage(), u"Identity"_s);
    right->addWidget(pcSetup, 1);
    fieldProblem = new QLabel;
    fieldProblem->setWordWrap(true);
    fieldProblem->setStyleSheet(u"color: #b00020"_s);
    fieldProblem->setVisible(false);
    right->addWidget(fieldProblem);
    providerNote = new QLabel;
    providerNote->setWordWrap(true);
    providerNote->setTextFormat(Qt::RichText);
    providerNote->setOpenExternalLinks(true);
    right->addWidget(providerNote);
    body->addLayout(right, 1);
    layout->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    helpBtn = new QPushButton(u"?"_s);
    helpBtn->setFixedWidth(helpBtn->fontMetrics().horizontalAdvance(u"???"_s) + 16);
    Button1 = new QPushButton(u"Set as Default Account"_s);
    okeybtn = new QPushButton(u"&OK"_s);
    okeybtn->setDefault(true);
    CancelBtn = new QPushButton(u"Cancel"_s);
    buttons->addWidget(helpBtn);
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(okeybtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    // The lambda drops the bool that clicked carries, and the missing address makes addAccount ask
    // for one.
    connect(AddAccBtn, &QPushButton::clicked, this, [this] { addAccount(); });
    connect(deletebtn, &QPushButton::clicked, this, &AccountSettingsDialog::deleteAccount);
    connect(Button1, &QPushButton::clicked, this, &AccountSettingsDialog::setAsDefault);
    connect(okeybtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // openHelp is looked up at the click, so it may be set after the dialog was built.
    connect(helpBtn, &QPushButton::clicked, this, [this] {
        if (openHelp)
            openHelp(u"accounts"_s);
    });
    connect(usePublishedBtn, &QPushButton::clicked, this,
            &AccountSettingsDialog::usePublishedSettings);
    connect(dismissPublishedBtn, &QPushButton::clicked, publishedOffer, &QWidget::hide);
    // A port the user types is theirs: no later choice replaces it. Emptied, the field takes
    // proposals again.
    connect(POPPort, &QLineEdit::textEdited, this,
            [this](const QString& text) { inPortTyped_ = !text.trimmed().isEmpty(); });
    // textEdited is sent for the user's typing but not for setText, so a port filled in by a
    // preset or a proposal does not count as typed here.
    connect(SMTPPort, &QLineEdit::textEdited, this,
            [this](const QString& text) { outPortTyped_ = !text.trimmed().isEmpty(); });
    // The reason under the pages goes once the fields are right.
    for (QLineEdit* e : {POPServer, POPPort, Account, Password, SMTPServer, SMTPPort, edtAccount,
                         edtPassword, uname, Email, helo}) {
        // The fields are checked again at each keystroke only while a problem is on show. Someone
        // filling in a new account is not told of errors before trying to leave or confirm it.
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (fieldProblem->isHidden())
                return;
            fieldProblem->setText(findBadInput().text);
            fieldProblem->setVisible(!fieldProblem->text().isEmpty());
        });
    }
    // Leaving an account stores its fields before the next one is shown, because storeFields
    // writes to the account in shown_, which showAccount then changes. Row changes made by the
    // code itself are ignored through loading_.
    connect(accounts, &QListWidget::currentRowChanged, this, [this](int row) {
        if (loading_ || row == shown_)
            return;
        if (!refuseBadInput()) {
            // The fields of the account shown are not taken: it stays shown.
            loading_ = true;
            accounts->setCurrentRow(shown_);
            loading_ = false;
            return;
        }
        storeFields();
        showAccount(row);
    });

    resize(760, 440);
    for (const config::Account& a : ctx_.accounts)
        accounts->addItem(a.UserEmail);
    // showAccount sets shown_ first, so the row selected afterwards already equals it and the
    // handler above does nothing. Without accounts both are -1.
    showAccount(ctx_.accounts.empty() ? -1 : 0);
    accounts->setCurrentRow(shown_);
}

AccountSettingsDialog::~AccountSettingsDialog() = default;

QWidget* AccountSettingsDialog::incomingPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    POPServer = new QLineEdit;
    POPPort = new QLineEdit(u"110"_s);
    POPPort->setToolTip(u"Usually the IMAP Port is 993. POP3 may use 110 if Security is OFF or "
                        "993 or 995."_s);
    Account = new QLineEdit;
    Password = new QLineEdit;
    Password->setEchoMode(QLineEdit::Password);
    IMAPPOP = choice({u"POP3"_s, u"IMAP"_s});
    security = choice(kSecurities);
    activec = new QCheckBox(u"Active"_s);
    Dormant = new QCheckBox(u"Dormant"_s);
    form->addRow(u"POP/IMAP Server"_s, POPServer);
    form->addRow(u"&Port"_s, POPPort);
    form->addRow(u"Login User Name"_s, Account);
    form->addRow(u"&Password"_s, Password);
    form->addRow(u"Server Type"_s, IMAPPOP);
    form->addRow(u" Security "_s, security);
    form->addRow(row({activec, Dormant}));
    incomingconfbtn = new QPushButton(u"Configure for"_s);
    CheckPOPIMAPBtn = new QPushButton(u"Check"_s);
    form->addRow(row({incomingconfbtn, CheckPOPIMAPBtn}));
    // Connected only after the choices were filled: adding the first item moves the index from -1
    // to 0, and the handler would then replace the 110 set above.
    connect(security, &QComboBox::currentIndexChanged, this,
            &AccountSettingsDialog::incomingSecurityChanged);
    connect(IMAPPOP, &QComboBox::currentIndexChanged, this,
            &AccountSettingsDialog::serverTypeChanged);
    connect(incomingconfbtn, &QPushButton::clicked, this,
            [this] { presetMenu(incomingconfbtn, true); });
    connect(CheckPOPIMAPBtn, &QPushButton::clicked, this, &AccountSettingsDialog::checkIncoming);
    return page;
}

QWidget* AccountSettingsDialog::outgoingPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    SMTPServer = new QLineEdit;
    SMTPPort = new QLineEdit(u"25"_s);
    SMTPPort->setToolTip(u"25 or 2525"_s);
    cboAuthType = choice({u"None"_s, u"Simple Login"_s});
    edtAccount = new QLineEdit;
    edtPassword = new QLineEdit;
    edtPassword->setEchoMode(QLineEdit::Password);
    smtpSSL = choice(kSecurities);
    // Chosen before the handler is connected, so the port keeps its initial 25 and does not follow
    // this first choice.
    smtpSSL->setCurrentIndex(Explicit);
    form->addRow(u"SMTP Server"_s, SMTPServer);
    form->addRow(u"Po&rt"_s, SMTPPort);
    form->addRow(u"Authentication &Type:"_s, cboAuthType);
    form->addRow(u"Login User name"_s, edtAccount);
    form->addRow(u"&Password"_s, edtPassword);
    form->addRow(u" Security "_s, smtpSSL);
    CopySettings = new QPushButton(u"Copy"_s);
    CopySettings->setToolTip(u"Copy User Name and Password from Incoming settings"_s);
    copyFromOtherBtn = new QPushButton(u"Copy from other Account"_s);
    form->addRow(row({CopySettings, copyFromOtherBtn}));
    smtpconfbtn = new QPushButton(u"Configure for"_s);
    checkSMTPbtn = new QPushButton(u"Check"_s);
    form->addRow(row({smtpconfbtn, checkSMTPbtn}));
    connect(smtpSSL, &QComboBox::currentIndexChanged, this,
            &AccountSettingsDialog::outgoingSecurityChanged);
    connect(cboAuthType, &QComboBox::currentIndexChanged, this,
            &AccountSettingsDialog::authenticationChanged);
    connect(CopySettings, &QPushButton::clicked, this, &AccountSettingsDialog::copyIncomingLogin);
    connect(copyFromOtherBtn, &QPushButton::clicked, this, [this] {
        // The account shown is left out, so a position in the list is not an account index. With
        // accounts 0, 1, 2 and account 1 shown, the second entry has position 1 but index 2, which
        // `indexes` supplies.
        QStringList others;
        QList<int> indexes;
        for (int i = 0; i < int(ctx_.accounts.size()); ++i) {
            if (i != shown_) {
                others.append(ctx_.accounts[size_t(i)].UserEmail);
                indexes.append(i);
            }
        }
        bool ok = false;
        const QString chosen = QInputDialog::getItem(
            this, u"Copy SMTP Settings"_s,
            u"Select the Account from where you want to copy the SMTP Settings"_s, others, 0, false,
            &ok);
        // The choice has to be one of the offered addresses; an empty list yields no match and
        // nothing is copied.
        if (ok && others.contains(chosen))
            copyFromAccount(indexes[others.indexOf(chosen)]);
    });
    connect(smtpconfbtn, &QPushButton::clicked, this, [this] { presetMenu(smtpconfbtn, false); });
    connect(checkSMTPbtn, &QPushButton::clicked, this, &AccountSettingsDialog::checkOutgoing);
    // Authentication starts as "None", and this first call disables the login fields to match.
    authenticationChanged();
    return page;
}

QWidget* AccountSettingsDialog::identityPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    uname = new QLineEdit;
    Email = new QLineEdit;
    helo = new QLineEdit;
    helo->setToolTip(u"If nothing is specified here, your PC Name will be used as Host Name in "
                     "outgoing messages headers"_s);
    signature = new QPlainTextEdit;
    signature->setToolTip(u"It is possible to include HTML tags in the signature."_s);
    form->addRow(u"Your Name"_s, uname);
    form->addRow(u"&Your Email"_s, Email);
    form->addRow(u"Host Name"_s, helo);
    form->addRow(u"Signature:"_s, signature);
    // editingFinished comes on Enter and again when the field loses focus. A lookup starts only
    // while no incoming server is entered, and not again for the address last looked up, so
    // finished settings are left alone and one address is not queried twice in a row.
    connect(Email, &QLineEdit::editingFinished, this, [this] {
        if (shown_ >= 0 && POPServer->text().trimmed().isEmpty() &&
            (!lookup_ ||
             lookup_->address().compare(Email->text().trimmed(), Qt::CaseInsensitive) != 0))
            lookUpPublishedSettings(Email->text());
    });
    return page;
}

void AccountSettingsDialog::showEvent(QShowEvent* event) {
    // Decided on showing and not in the constructor, because the caller can set openHelp only once
    // the dialog exists.
    helpBtn->setEnabled(bool(openHelp));
    QDialog::showEvent(event);
}

int AccountSettingsDialog::defaultIncomingPort(int securityIndex, bool imap) {
    return config::proposedPort(imap ? MailService::Imap : MailService::Pop3, securityIndex);
}

// Decides whether ports set by code may be replaced later. A port the program would propose itself
// stays open to replacement when security or server type changes; any other valid port is kept as
// the user's own. Empty or unusable text counts as 0 and takes proposals. The server type must be
// set before the call, since the incoming test depends on it.
void AccountSettingsDialog::notePortsFilledIn(bool incoming, bool outgoing) {
    const auto port = [](const QLineEdit* e) { return portOf(e->text()).value_or(0); };
    const MailService in = IMAPPOP->currentIndex() == 1 ? MailService::Imap : MailService::Pop3;
    if (incoming)
        inPortTyped_ = port(POPPort) != 0 && !config::isProposedPort(in, port(POPPort));
    if (outgoing)
        outPortTyped_ =
            port(SMTPPort) != 0 && !config::isProposedPort(MailService::Smtp, port(SMTPPort));
}

// Follows the security choice with the matching port, unless the user typed one or the fields are
// being filled by code, which sets its own port.
void AccountSettingsDialog::incomingSecurityChanged() {
    if (loading_ || inPortTyped_)
        return;
    POPPort->setText(QString::number(
        defaultIncomingPort(security->currentIndex(), IMAPPOP->currentIndex() == 1)));
}

// The proposal depends on server type and security together, so a change of either has to compute
// it again from both.
void AccountSettingsDialog::serverTypeChanged() {
    if (loading_ || inPortTyped_)
        return;
    POPPort->setText(QString::number(
        defaultIncomingPort(security->currentIndex(), IMAPPOP->currentIndex() == 1)));
}

void AccountSettingsDialog::outgoingSecurityChanged() {
    // While fields are being filled this also holds back the Gmail warning, which is meant for a
    // choice made by the user.
    if (loading_)
        return;
    const int s = smtpSSL->currentIndex();
    // Gmail takes no mail in the clear; with STARTTLS on 587 or TLS on 465 it works.
    if (s == Off && SMTPServer->text().trimmed().compare(QString::fromUtf16(kGmailSmtp),
                                                         Qt::CaseInsensitive) == 0)
        ctx_.prompter().warning(u"Gmail will not work with the selected setting\n"
                                "Select SSL/TLS instead."_s);
    // The warning above changes nothing by itself: the choice stays, and the port follows it
    // unless the user typed one.
    if (!outPortTyped_)
        SMTPPort->setText(QString::number(config::proposedPort(MailService::Smtp, s)));
}

// Only the enabled state changes; the texts stay and are still stored, so switching to "None" and
// back loses nothing. Other methods call this directly as well, because the combo box sends no
// signal when its index is set to the value it already has.
void AccountSettingsDialog::authenticationChanged() {
    const bool login = cboAuthType->currentIndex() == 1;
    edtAccount->setEnabled(login);
    edtPassword->setEnabled(login);
}

// Either the address or a server name is enough, so an address in its own domain still gets the
// note when its mail is hosted by one of these providers. Gmail is tested first and wins when both
// match. With no match the label is cleared and hidden.
void AccountSettingsDialog::showProviderNote() {
    const QString address = Email->text().toLower();
    const QString server = (POPServer->text() + u' ' + SMTPServer->text()).toLower();
    if (address.contains(u"@gmail"_s) || address.contains(u"@googlemail"_s) ||
        server.contains(u"gmail.com"_s)) {
        providerNote->setText(
            u"Gmail takes an <b>app password</b> here, not your Google password: turn on "
            "2-Step Verification, then make one under Google Account &gt; Security &gt; "
            "<a href=\"https://myaccount.google.com/apppasswords\">App passwords</a>."_s);
    } else if (address.contains(u"@outlook"_s) || address.contains(u"@hotmail"_s) ||
               address.contains(u"@live"_s) || address.contains(u"@msn"_s) ||
               server.contains(u"outlook.com"_s) || server.contains(u"office365.com"_s)) {
        providerNote->setText(
            u"Outlook.com, Hotmail and Live accept no password (nor app password) for IMAP, "
            "POP3 or SMTP since September 2024: only Microsoft's own sign-in (OAuth2), which "
            "this client does not offer yet. Forward that mail to an account it can read."_s);
    } else {
        providerNote->clear();
    }
    providerNote->setVisible(!providerNote->text().isEmpty());
}

// Fills the fields from the account at `index` and makes it the one that storeFields writes to. An
// index outside the list shows no account and sets shown_ to -1. What was typed for the previous
// account is not saved here, so callers store it first. loading_ stays on throughout, or the
// choices being set would replace the stored ports.
void AccountSettingsDialog::showAccount(int index) {
    loading_ = true;
    shown_ = index >= 0 && index < int(ctx_.accounts.size()) ? index : -1;
    const bool any = shown_ >= 0;
    for (QWidget* w : std::initializer_list<QWidget*>{pcSetup, deletebtn, Button1})
        w->setEnabled(any);
    fieldProblem->setVisible(false);
    // With no account left, the fields are emptied so that nothing of a deleted one stays visible.
    // This branch returns early and has to reset loading_ itself.
    if (!any) {
        publishedOffer->setVisible(false);
        for (QLineEdit* e : {POPServer, POPPort, Account, Password, SMTPServer, SMTPPort,
                             edtAccount, edtPassword, uname, Email, helo})
            e->clear();
        signature->clear();
        SMTPPort->setText(u"25"_s);
        cboAuthType->setCurrentIndex(0);
        authenticationChanged();
        DF->setVisible(false);
        providerNote->setVisible(false);
        inPortTyped_ = outPortTyped_ = false;
        loading_ = false;
        return;
    }
    const config::Account& a = ctx_.accounts[size_t(shown_)];
    POPServer->setText(a.Pop3ServerName);
    POPPort->setText(QString::number(a.Pop3ServerPort));
    Account->setText(a.Id_Login_UserName);
    Password->setText(a.Pop3ServerPassword);
    IMAPPOP->setCurrentIndex(a.Pop3ServerIMAP ? 1 : 0);
    // The stored number picks one of four items. A value outside 0..3 shows the nearest one, so 7
    // selects item 3, and that value is kept when the fields are stored.
    security->setCurrentIndex(std::clamp(a.Pop3ServerSSL, 0, 3));
    activec->setChecked(a.POPActive);
    Dormant->setChecked(a.dormant);
    SMTPServer->setText(a.SmtpServerName);
    SMTPPort->setText(QString::number(a.SmtpServerPort));
    cboAuthType->setCurrentIndex(a.SmtpAuthenticate ? 1 : 0);
    edtAccount->setText(a.SmtpServerUser);
    edtPassword->setText(a.SmtpServerPassword);
    smtpSSL->setCurrentIndex(std::clamp(a.SmtpSecurity, 0, 3));
    authenticationChanged();
    uname->setText(a.UserName);
    Email->setText(a.UserEmail);
    helo->setText(a.helo);
    signature->setPlainText(a.signature);
    // Needs the ports and the server type set above: a stored port that is not a usual one is then
    // protected like a typed one.
    notePortsFilledIn(true, true);
    copyFromOtherBtn->setEnabled(ctx_.accounts.size() >= 2);
    // The default account is known by its login name, not by its address. Without the test for
    // empty, an account with no login name would be marked as the default whenever none is set.
    DF->setVisible(!a.Id_Login_UserName.isEmpty() &&
                   a.Id_Login_UserName == ctx_.options.DefaultAccount);
    showProviderNote();
    showPublishedOffer();
    loading_ = false;
}

// Looks for the first problem and returns its text with the field to go to; an empty text means
// the fields can be stored. It changes nothing itself, so it can run at each keystroke as well as
// from refuseBadInput. The address is checked first because the later messages name the account by
// it.
AccountSettingsDialog::Problem AccountSettingsDialog::findBadInput() const {
    if (shown_ < 0)
        return {};
    const QString email = Email->text().trimmed();
    const qsizetype at = email.indexOf(u'@');
    // There must be exactly one "@" with something on both sides: "ann@" fails because its "@" is
    // the last character, "@example.org" because it is the first, "a@b@c" on the count. A domain
    // without a dot passes.
    if (email.isEmpty() || at <= 0 || at == email.size() - 1 || email.contains(u' ') ||
        email.count(u'@') != 1)
        return {u"The email address \"%1\" is not valid."_s.arg(email), Email};
    if (POPServer->text().trimmed().isEmpty())
        return {u"The incoming server of %1 is empty."_s.arg(email), POPServer};
    // A number out of range is refused; what is no number at all gets the default port when
    // stored, with a warning.
    const auto outOfRange = [](const QLineEdit* e) {
        bool number = false;
        const int port = e->text().trimmed().toInt(&number);
        return number && (port < 1 || port > 65535);
    };
    if (outOfRange(POPPort))
        return {u"The incoming port of %1 must be between 1 and 65535."_s.arg(email), POPPort};
    if (outOfRange(SMTPPort))
        return {u"The outgoing port of %1 must be between 1 and 65535."_s.arg(email), SMTPPort};
    for (QLineEdit* e : {POPServer, POPPort, Account, Password, SMTPServer, SMTPPort, edtAccount,
                         edtPassword, uname, Email, helo}) {
        if (hasLineBreak(e->text()))
            return {u"A field of %1 holds a line break."_s.arg(email), e};
    }
    return {};
}

// The gate before storeFields: leaving, adding, checking and confirming an account go on only when
// this returns true. On a problem the text stays under the pages, the field is selected for
// retyping, and a warning is shown.
bool AccountSettingsDialog::refuseBadInput() {
    const Problem problem = findBadInput();
    fieldProblem->setText(problem.text);
    fieldProblem->setVisible(!problem.text.isEmpty());
    if (problem.text.isEmpty())
        return true;
    // The field may be on a page that is not in front; its page is raised first, so that the focus
    // set below lands where the user can see it.
    for (int page = 0; page < pcSetup->count(); ++page) {
        if (pcSetup->widget(page)->isAncestorOf(problem.field))
            pcSetup->setCurrentIndex(page);
    }
    problem.field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(problem.field))
        edit->selectAll();
    ctx_.prompter().warning(problem.text);
    return false;
}

// Copies the fields into the account shown, in memory only. Callers run refuseBadInput first, so
// the address, the server and the port ranges have been checked by then.
void AccountSettingsDialog::storeFields() {
    if (shown_ < 0)
        return;
    config::Account& a = ctx_.accounts[size_t(shown_)];
    a.Pop3ServerName = POPServer->text().trimmed();
    // Taken from the choices on screen, because the account still holds the previous security and
    // server type until further down.
    const int proposed =
        defaultIncomingPort(security->currentIndex(), IMAPPOP->currentIndex() == 1);
    QString port = POPPort->text().trimmed();
    if (port.isEmpty())
        port = QString::number(proposed);
    // An empty field takes the proposed port silently. Text that is no number, such as "abc",
    // passes findBadInput and ends up here with a warning and the same proposed port.
    if (const auto p = portOf(port)) {
        a.Pop3ServerPort = *p;
    } else {
        ctx_.prompter().warning(u"The incoming port for the account "_s + a.UserEmail +
                                u" is wrong and because that it was assigned a default value. "
                                "Please check it."_s);
        a.Pop3ServerPort = proposed;
    }
    a.Id_Login_UserName = Account->text().trimmed();
    // A single account is the default in any case, and following its login name here keeps the
    // default valid when that name is edited.
    if (ctx_.accounts.size() == 1)
        ctx_.options.DefaultAccount = a.Id_Login_UserName;
    a.Pop3ServerPassword = Password->text().trimmed();
    a.POPActive = activec->isChecked();
    a.dormant = Dormant->isChecked();
    a.Pop3ServerSSL = security->currentIndex();
    const bool imap = IMAPPOP->currentIndex() == 1;
    // Its offline copies and folder list go when the dialog is confirmed.
    if (a.Pop3ServerIMAP && !imap)
        leaving_.push_back(a);
    // Set only after the test above, which needs the former type. The copy kept there also still
    // has the former address, as that is replaced further down.
    a.Pop3ServerIMAP = imap;
    a.SmtpServerName = SMTPServer->text().trimmed();
    // Empty or unreadable text becomes 25 without a warning, whatever the security is.
    a.SmtpServerPort =
        portOf(SMTPPort->text().trimmed().isEmpty() ? u"25"_s : SMTPPort->text()).value_or(25);
    a.SmtpAuthenticate = cboAuthType->currentIndex() == 1;
    a.SmtpServerPassword = edtPassword->text().trimmed();
    a.SmtpServerUser = edtAccount->text().trimmed();
    a.SmtpSecurity = smtpSSL->currentIndex();
    a.signature = signature->toPlainText().trimmed();
    a.UserName = uname->text().trimmed();
    a.UserEmail = Email->text().trimmed();
    a.helo = helo->text().trimmed();
    // The address may have been edited, and the list shows accounts by it.
    if (QListWidgetItem* item = accounts->item(shown_))
        item->setText(a.UserEmail);
}

// Stores the account on show, then appends the new one and shows it. Returns false when the
// current fields are refused, the question is cancelled, or the address is not accepted; fields
// stored up to then stay stored. An address passed in skips the question.
bool AccountSettingsDialog::addAccount(const QString& givenAddress) {
    if (!refuseBadInput())
        return false;
    storeFields();
    QString address = givenAddress;
    if (address.isEmpty()) {
        bool ok = false;
        address = QInputDialog::getText(this, u"Add New Email Account"_s, u"Email"_s,
                                        QLineEdit::Normal, {}, &ok)
                      .trimmed();
        if (!ok || address.isEmpty())
            return false;
    }
    bool cloned = false;
    if (!config::addAccount(ctx_, address, shown_, cloned))
        return false;
    const int index = int(ctx_.accounts.size()) - 1;
    // Without loading_ the new row would set off the handler, which checks and stores the old
    // account's fields once more before showing the new one.
    loading_ = true;
    accounts->addItem(address);
    accounts->setCurrentRow(index);
    loading_ = false;
    showAccount(index);
    // A cloned account already has settings, and a preset would overwrite them. Otherwise Gmail
    // and Microsoft addresses get their preset at once, and all others are looked up by their
    // domain.
    if (!cloned) {
        const QString lower = address.toLower();
        if (lower.contains(u"@gmail"_s))
            configureFor(PresetGmail);
        else if (lower.contains(u"@hotmail"_s) || lower.contains(u"@live"_s) ||
                 lower.contains(u"@outlook"_s))
            configureFor(PresetOutlookImap);
        else
            lookUpPublishedSettings(address);
    }
    return true;
}

void AccountSettingsDialog::deleteAccount() {
    if (shown_ < 0)
        return;
    const config::Account& a = ctx_.accounts[size_t(shown_)];
    if (!ctx_.prompter().confirmYesNo(u"Do you want to delete "_s + a.UserEmail))
        return;
    // Must come before the erase, since `a` refers into the vector and is no longer valid
    // afterwards. The account's files are removed only when the dialog is confirmed.
    leaving_.push_back(a);
    const int gone = shown_;
    ctx_.accounts.erase(ctx_.accounts.begin() + gone);
    ctx_.options.nCuentas = int(ctx_.accounts.size());
    // Taking the item out can move the current row. The handler would then store the fields of the
    // deleted account into the one that has taken its index.
    loading_ = true;
    delete accounts->takeItem(gone);
    // The account that moves up is shown next, or the one before when the last was deleted. Of
    // three accounts, deleting 0 shows 0 and deleting 2 shows 1; deleting the only one gives -1,
    // which empties the fields.
    const int next = gone < int(ctx_.accounts.size()) ? gone : gone - 1;
    accounts->setCurrentRow(next);
    loading_ = false;
    showAccount(next);
}

// Uses the login name as it stands in the field, even before the fields are stored. Cancelling the
// dialog restores the former default.
void AccountSettingsDialog::setAsDefault() {
    ctx_.options.DefaultAccount = Account->text().trimmed();
    DF->setVisible(true);
}

// Fills one side only, incoming or outgoing, from one table of values. Login names and passwords
// are left as they are. Presets without a host leave the server name alone, so the generic ones
// can be applied after a server was typed.
void AccountSettingsDialog::applyPreset(Preset preset, bool incomingPage) {
    struct Values {
        int inSecurity;
        bool imap;
        int inPort;
        QString inHost;
        int outSecurity;
        int outPort;
        QString outHost;
    };
    const QString outlook = QString::fromUtf16(kOutlookImapPop);
    const QString outlookSmtp = QString::fromUtf16(kOutlookSmtp);
    // The generic presets send on the submission port with STARTTLS: "STARTTLS" on 465
    // (where the server expects TLS at once) never connects.
    Values v{};
    switch (preset) {
    case PresetPop3:
        v = {Implicit, false, 995, {}, Explicit, 587, {}};
        break;
    case PresetImap:
        v = {Implicit, true, 993, {}, Explicit, 587, {}};
        break;
    case PresetGmail:
        v = {Implicit,
             true,
             993,
             QString::fromUtf16(kGmailImap),
             Implicit,
             465,
             QString::fromUtf16(kGmailSmtp)};
        break;
    case PresetOutlookImap:
        v = {Implicit, true, 993, outlook, Explicit, 587, outlookSmtp};
        break;
    case PresetOutlookPop:
        v = {Implicit, false, 995, outlook, Explicit, 587, outlookSmtp};
        break;
    }
    // Keeps the choice handlers from proposing ports and from warning about Gmail while the values
    // are only half set.
    loading_ = true;
    if (incomingPage) {
        security->setCurrentIndex(v.inSecurity);
        IMAPPOP->setCurrentIndex(v.imap ? 1 : 0);
        POPPort->setText(QString::number(v.inPort));
        if (!v.inHost.isEmpty())
            POPServer->setText(v.inHost);
    } else {
        smtpSSL->setCurrentIndex(v.outSecurity);
        SMTPPort->setText(QString::number(v.outPort));
        if (!v.outHost.isEmpty())
            SMTPServer->setText(v.outHost);
        // The presets all send with a login, so authentication is switched on and its fields are
        // enabled.
        cboAuthType->setCurrentIndex(1);
        authenticationChanged();
    }
    // Only the side just filled is judged again; a port typed on the other side keeps its
    // protection.
    notePortsFilledIn(incomingPage, !incomingPage);
    loading_ = false;
    showProviderNote();
}

// Serves a new account, where both sides come from one preset. The menus of the pages call
// applyPreset for their own side instead.
void AccountSettingsDialog::configureFor(Preset preset) {
    const int page = pcSetup->currentIndex();
    applyPreset(preset, true);
    applyPreset(preset, false);
    pcSetup->setCurrentIndex(page);
}

// The menu lives on the stack, which works because exec returns only after it has closed. The
// published settings are the exception among its entries: they fill in nothing at once but bring
// up an offer that covers both sides.
void AccountSettingsDialog::presetMenu(QPushButton* button, bool incomingPage) {
    QMenu menu(this);
    const auto add = [&](const QString& text, Preset preset) {
        menu.addAction(text, this, [this, preset, incomingPage] {
            pcSetup->setCurrentIndex(incomingPage ? 0 : 1);
            applyPreset(preset, incomingPage);
        });
    };
    add(u"POP3"_s, PresetPop3);
    add(u"IMAP"_s, PresetImap);
    add(u"Gmail (IMAP)"_s, PresetGmail);
    // Both Outlook presets have the same outgoing values, STARTTLS on 587, so one entry is enough
    // on the outgoing side.
    if (incomingPage)
        add(u"Outlook, Live, Hotmail (IMAP)"_s, PresetOutlookImap);
    add(u"Outlook, Live, Hotmail (POP)"_s, PresetOutlookPop);
    menu.addSeparator();
    menu.addAction(u"Settings Published for the Address's Domain"_s, this,
                   [this] { lookUpPublishedSettings(Email->text()); });
    menu.exec(button->mapToGlobal(button->rect().center()));
}

// Does nothing when lookups are switched off or the address has no domain. The lookup object is
// made once and used again, so its finished signal stays connected once, and the nameserver and
// authorities are those of the first lookup. The offer is refreshed right after the start to show
// that the search is running, and again when it has finished.
void AccountSettingsDialog::lookUpPublishedSettings(const QString& address) {
    const QString domain = transport::net::mailDomainOf(address);
    if (!ctx_.domainSettingsLookups || domain.isEmpty())
        return;
    if (!lookup_) {
        transport::net::SettingsLookup::Options options;
        if (!ctx_.domainSettingsNameserver.isEmpty())
            options.nameserver = QHostAddress(ctx_.domainSettingsNameserver);
        // The authorities the engines trust (a company's own, or a test's).
        transport::net::ServerSettings trusted;
        if (transport_.adjustSettings)
            transport_.adjustSettings(trusted);
        options.extraAuthorities = trusted.extraAuthorities;
        lookup_ = std::make_unique<transport::net::SettingsLookup>(options);
        connect(lookup_.get(), &transport::net::SettingsLookup::finished, this,
                &AccountSettingsDialog::showPublishedOffer);
    }
    lookup_->start(address);
    showPublishedOffer();
}

// Works out the panel afresh from the state of the lookup, so it can be called at the start of a
// lookup, at its end and whenever another account is shown. The panel has three forms: searching,
// settings found, and nothing published. The button to use the settings appears only with a
// result, the one to dismiss only once the search is over.
void AccountSettingsDialog::showPublishedOffer() {
    // An offer belongs to the address it was looked up for.
    if (!lookup_ || shown_ < 0 ||
        lookup_->address().compare(Email->text().trimmed(), Qt::CaseInsensitive) != 0) {
        publishedOffer->setVisible(false);
        return;
    }
    const QString domain = transport::net::mailDomainOf(lookup_->address());
    const auto& found = lookup_->result();
    usePublishedBtn->setVisible(found.has_value());
    dismissPublishedBtn->setVisible(!lookup_->isRunning());
    if (lookup_->isRunning()) {
        publishedText->setText(u"Looking up the settings published for %1..."_s.arg(domain));
    } else if (found) {
        const QString by =
            found->providerName.isEmpty() ? QString() : u" (%1)"_s.arg(found->providerName);
        // All four texts go into one arg call, which replaces the markers in a single pass. In
        // chained calls a "%3" inside a published name would be taken for a marker.
        publishedText->setText(u"Settings published for %1%2:\n%3\nFrom %4"_s.arg(
            domain, by, found->describe(), found->source));
    } else {
        publishedText->setText(u"%1 publishes no mail settings: take them from your provider's "
                               "instructions, or from \"Configure for\"."_s.arg(domain));
    }
    publishedOffer->setVisible(true);
}

// Fills in each side the domain has published and leaves the other as it was. The values reach the
// account only when the fields are next stored, so the user can still change them.
void AccountSettingsDialog::usePublishedSettings() {
    if (!lookup_ || !lookup_->result() || shown_ < 0)
        return;
    using transport::net::PublishedServer;
    using transport::net::TlsMode;
    const auto securityOf = [](TlsMode tls) {
        switch (tls) {
        case TlsMode::Implicit:
            return int(Implicit);
        case TlsMode::RequiredStartTls:
            return int(RequireTls);
        case TlsMode::Explicit:
            return int(Explicit);
        case TlsMode::None:
            break;
        }
        return int(Off);
    };
    const auto& found = *lookup_->result();
    // The published ports must survive the setting of the choices, whose handlers would otherwise
    // put their own proposals in place.
    loading_ = true;
    if (const auto& in = found.incoming) {
        IMAPPOP->setCurrentIndex(in->kind == PublishedServer::Kind::Imap ? 1 : 0);
        security->setCurrentIndex(securityOf(in->tls));
        POPServer->setText(in->host);
        POPPort->setText(QString::number(in->port));
        if (!in->user.isEmpty())
            Account->setText(in->user);
    }
    if (const auto& out = found.outgoing) {
        SMTPServer->setText(out->host);
        SMTPPort->setText(QString::number(out->port));
        smtpSSL->setCurrentIndex(securityOf(out->tls));
        cboAuthType->setCurrentIndex(1);
        // Without a published outgoing name the incoming login is used. As the incoming side was
        // filled first, this is already the published incoming name if there was one. When both
        // are empty, the name in the field stays.
        const QString user = !out->user.isEmpty() ? out->user : Account->text();
        if (!user.isEmpty())
            edtAccount->setText(user);
        authenticationChanged();
    }
    // A side that was not published keeps its typed or proposed state.
    notePortsFilledIn(found.incoming.has_value(), found.outgoing.has_value());
    loading_ = false;
    publishedOffer->setVisible(false);
    showProviderNote();
    // The password is the one thing left to type.
    pcSetup->setCurrentIndex(0);
    Password->setFocus();
}

// Copies what is on screen, stored or not. Authentication is switched on as well, since the login
// would not be used without it.
void AccountSettingsDialog::copyIncomingLogin() {
    edtAccount->setText(Account->text());
    edtPassword->setText(Password->text());
    cboAuthType->setCurrentIndex(1);
    authenticationChanged();
}

// Takes the outgoing settings from the other account as held in memory, which is up to date
// because leaving an account stores its fields. Only the fields on screen change; the incoming
// side, the identity and the source account are untouched.
void AccountSettingsDialog::copyFromAccount(int other) {
    if (other < 0 || other >= int(ctx_.accounts.size()))
        return;
    const config::Account& a = ctx_.accounts[size_t(other)];
    loading_ = true;
    SMTPServer->setText(a.SmtpServerName);
    SMTPPort->setText(QString::number(a.SmtpServerPort));
    smtpSSL->setCurrentIndex(std::clamp(a.SmtpSecurity, 0, 3));
    cboAuthType->setCurrentIndex(a.SmtpAuthenticate ? 1 : 0);
    edtAccount->setText(a.SmtpServerUser);
    edtPassword->setText(a.SmtpServerPassword);
    authenticationChanged();
    notePortsFilledIn(false, true);
    loading_ = false;
}

// The frame both checks share: refuse incomplete or bad fields, store them, run `test` under a
// progress window and call `abort` on Cancel. Storing is needed because the tests read the
// account, not the fields; it stays in memory, and cancelling the dialog undoes it. A test that
// succeeds after Cancel was pressed still counts as failed.
bool AccountSettingsDialog::runCheck(bool complete, const std::function<bool()>& test,
                                     const std::function<void()>& abort) {
    checkCancelled_ = false;
    if (!complete) {
        ctx_.prompter().warning(kIncomplete);
        return false;
    }
    if (!refuseBadInput())
        return false;
    storeFields();
    // The engines wait in a local event loop, so the progress window's Cancel is heard.
    QProgressDialog progress(u"Checking the settings with the server..."_s, u"Cancel"_s, 0, 0,
                             this);
    // The window is modal so that the account cannot be switched or edited while its test is
    // running. With no minimum duration it comes up without Qt's usual delay, and its 0 to 0 range
    // shows activity without a percentage.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    connect(&progress, &QProgressDialog::canceled, this, [&] {
        checkCancelled_ = true;
        abort();
    });
    progress.show();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const bool ok = test();
    // Each override has to be taken back, and before the callers show their message, or the busy
    // cursor would stay.
    QApplication::restoreOverrideCursor();
    return ok && !checkCancelled_;
}

bool AccountSettingsDialog::checkIncoming() {
    const bool complete =
        !Account->text().trimmed().isEmpty() && !Password->text().trimmed().isEmpty() &&
        !POPServer->text().trimmed().isEmpty() && !POPPort->text().trimmed().isEmpty();
    // Tells a test that ran and failed from a check that runCheck refused beforehand. The user has
    // had a warning in the second case and gets no second one.
    bool tried = false;
    const bool ok = runCheck(
        complete,
        [&] {
            tried = true;
            // The stored type decides which protocol is tried; runCheck has stored the fields by
            // now, so it equals the choice on screen. The two calls report success differently:
            // Done for IMAP, 1 for POP3.
            return ctx_.accounts[size_t(shown_)].Pop3ServerIMAP
                       ? transport_.testAccount(shown_, true) == retrieval::ImapStatus::Done
                       : transport_.retrievePOP3Email(shown_, true) == 1;
        },
        [this] { transport_.abortConnections(); });
    if (checkCancelled_)
        return false;
    if (ok) {
        ctx_.prompter().information(u"The settings are correct."_s);
    } else if (tried) {
        // The server's own words (or the network's), not the error log's HTML line.
        const QString why = transport_.lastConnectionError();
        ctx_.prompter().warning(formatMessage(resources::MsgCannotConnectTo, {Email->text()}) +
                                (why.isEmpty() ? QString() : u"\n\n"_s + why));
    }
    return ok;
}

bool AccountSettingsDialog::checkOutgoing() {
    const bool login = cboAuthType->currentIndex() == 1;
    // Name and password are required only with "Simple Login"; a server without authentication can
    // be checked with both empty.
    const bool complete =
        !SMTPServer->text().trimmed().isEmpty() && !SMTPPort->text().trimmed().isEmpty() &&
        (!login ||
         (!edtAccount->text().trimmed().isEmpty() && !edtPassword->text().trimmed().isEmpty()));
    bool tried = false;
    QString error;
    // Lets Cancel reach the client, which exists only while the test runs. It is set once the
    // client is built and cleared before the client goes, so a cancel outside that time finds
    // nullptr and does nothing.
    transport::smtp::SmtpClient* running = nullptr;
    const bool ok = runCheck(
        complete,
        [&] {
            tried = true;
            const config::Account& a = ctx_.accounts[size_t(shown_)];
            transport::smtp::SmtpClient client(transport_.outgoingSettings(a),
                                               &transport_.certificateTrust(), a.helo,
                                               a.SmtpAuthenticate);
            running = &client;
            const bool connected = client.connect();
            // Read before quit, so that the text shown belongs to the attempt to connect. After a
            // cancel the connection was aborted, and no quit is sent.
            error = client.errorText();
            if (!checkCancelled_)
                client.quit();
            running = nullptr;
            return connected;
        },
        [&] {
            if (running)
                running->abort();
        });
    // A cancelled check says nothing.
    if (checkCancelled_)
        return false;
    if (ok)
        ctx_.prompter().information(u"The SMTP Server is properly configured."_s);
    else if (tried)
        ctx_.prompter().warning(u"Cannot Login to the SMTP Server, please check the "
                                "configuration. The returned error message was: "_s +
                                error);
    return ok;
}

// Confirms in a fixed order: check and store the fields, look for duplicates, write the file, then
// remove data no longer needed and close. Each failure returns with the dialog still open and no
// file removed.
void AccountSettingsDialog::accept() {
    if (!refuseBadInput())
        return;
    storeFields();
    for (size_t i = 0; i < ctx_.accounts.size(); ++i) {
        // Each pair is compared once: for three accounts 0-1, 0-2 and 1-2. Case is ignored, and
        // two empty login names count as the same name.
        for (size_t j = i + 1; j < ctx_.accounts.size(); ++j) {
            const config::Account& a = ctx_.accounts[i];
            const config::Account& b = ctx_.accounts[j];
            if (a.Id_Login_UserName.trimmed().compare(b.Id_Login_UserName.trimmed(),
                                                      Qt::CaseInsensitive) == 0) {
                ctx_.prompter().warning(
                    u"Two different email accounts cannot share the same Login User Name "
                    "because it is used as an unique identifier!\nPlease edit your accounts to "
                    "avoid such repetition.\nThe duplicated Login User Name is: "_s +
                    a.Id_Login_UserName);
                return;
            }
            if (a.UserEmail.compare(b.UserEmail, Qt::CaseInsensitive) == 0) {
                ctx_.prompter().warning(u"Two different email accounts cannot have the same "
                                        "email!\nPlease edit your accounts to avoid such "
                                        "repetition.\nThe duplicated Email is: "_s +
                                        a.UserEmail);
                return;
            }
        }
    }
    ctx_.options.nCuentas = int(ctx_.accounts.size());
    // When the write fails, the edits stay in memory and in the dialog, so the user can try OK
    // again or go back with Cancel.
    if (!config::saveAccounts(ctx_)) {
        ctx_.prompter().warning(u"The accounts could not be written to the disk; the account "
                                "file on disk is the one from before."_s);
        return;
    }
    // Files of accounts gone, or no longer IMAP, go only now that the change is kept.
    for (const config::Account& gone : leaving_) {
        // An account can be noted as leaving and still be in use: one switched from IMAP to POP3,
        // stored, and switched back is in `leaving_` but is IMAP under the same address, so its
        // data stays.
        const bool stillImap =
            std::any_of(ctx_.accounts.cbegin(), ctx_.accounts.cend(), [&](const auto& a) {
                return a.Pop3ServerIMAP && a.UserEmail == gone.UserEmail;
            });
        if (!stillImap)
            store::removeOnlineData(ctx_, gone);
    }
    QDialog::accept();
}

// Undoes what storeFields, addAccount, deleteAccount and setAsDefault changed in memory, including
// fields stored for a check. The accounts in `leaving_` need no undoing, as their files are
// removed only in accept.
void AccountSettingsDialog::reject() {
    ctx_.accounts = before_;
    ctx_.options.nCuentas = int(before_.size());
    ctx_.options.DefaultAccount = defaultBefore_;
    QDialog::reject();
}

} // namespace qp::app::ui
