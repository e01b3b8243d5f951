// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "resources/HelpPages.h"

#include "config/Account.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qp::app {
class Context;
}
namespace qp::retrieval {
class MailTransport;
}
namespace qp::transport::net {
class SettingsLookup;
}

namespace qp::app::ui {

// "Account Settings": every account's incoming server, outgoing server, identity and
// signature, with provider presets and tests of both servers. OK checks the accounts and
// writes the account file; Cancel puts the accounts back as they were when it opened, and
// files of an account deleted or turned from IMAP to POP3 are removed only on OK.
// Form TBFSetup.
class AccountSettingsDialog : public QDialog {
    Q_OBJECT
public:
    AccountSettingsDialog(Context& ctx, retrieval::MailTransport& transport,
                          QWidget* parent = nullptr);
    ~AccountSettingsDialog() override;

    enum Preset {
        PresetPop3 = 1,
        PresetImap = 2,
        PresetOutlookImap = 3,
        PresetGmail = 5,
        PresetOutlookPop = 6
    };
    // The provider presets of today (checked 2026-12): hosts, ports and TLS modes.
    static constexpr char16_t kGmailImap[] = u"imap.gmail.com";
    static constexpr char16_t kGmailSmtp[] = u"smtp.gmail.com";
    static constexpr char16_t kOutlookImapPop[] = u"outlook.office365.com";
    static constexpr char16_t kOutlookSmtp[] = u"smtp-mail.outlook.com";

    // The incoming port a security choice proposes: 993 / 995 for implicit TLS, else 143 for
    // IMAP and 110 for POP3 (where STARTTLS runs).
    static int defaultIncomingPort(int security, bool imap);
    // Whether the port on screen is the user's own (typed, or a stored port that no security
    // choice proposes): a change of security or server type then leaves it alone.
    bool incomingPortIsTyped() const { return inPortTyped_; }
    bool outgoingPortIsTyped() const { return outPortTyped_; }

    int shownAccount() const { return shown_; }
    // Stores the shown account's fields; the account list then shows its address.
    void storeFields();
    void showAccount(int index);
    // "Add": asks for the address (or takes it when given, for tests).
    bool addAccount(const QString& givenAddress = {});
    void deleteAccount();
    void setAsDefault();
    void applyPreset(Preset preset, bool incomingPage);
    // Both pages, then back to the page that was shown.
    void configureFor(Preset preset);
    void copyIncomingLogin();
    void copyFromAccount(int other);
    // The tests of the servers with the settings on screen; true when the server took them.
    bool checkIncoming();
    bool checkOutgoing();
    // Looks up what the address's domain publishes about its servers (in the background);
    // what is found is offered above the pages and applied only by "Use These Settings".
    void lookUpPublishedSettings(const QString& address);
    void usePublishedSettings();
    // The look-up running or last finished; null before the first.
    transport::net::SettingsLookup* settingsLookup() const { return lookup_.get(); }

    void accept() override;
    void reject() override;

    QListWidget* accounts = nullptr;
    QPushButton* AddAccBtn = nullptr;
    QPushButton* deletebtn = nullptr;
    QTabWidget* pcSetup = nullptr;
    QLabel* DF = nullptr;
    QLabel* providerNote = nullptr;
    // Why the fields were refused, under the pages; the field itself gets the focus.
    QLabel* fieldProblem = nullptr;
    QFrame* publishedOffer = nullptr;
    QLabel* publishedText = nullptr;
    QPushButton* usePublishedBtn = nullptr;
    QPushButton* dismissPublishedBtn = nullptr;
    // Incoming
    QLineEdit* POPServer = nullptr;
    QLineEdit* POPPort = nullptr;
    QLineEdit* Account = nullptr;
    QLineEdit* Password = nullptr;
    QComboBox* IMAPPOP = nullptr;
    QComboBox* security = nullptr;
    QCheckBox* activec = nullptr;
    QCheckBox* Dormant = nullptr;
    QPushButton* incomingconfbtn = nullptr;
    QPushButton* CheckPOPIMAPBtn = nullptr;
    // Outgoing
    QLineEdit* SMTPServer = nullptr;
    QLineEdit* SMTPPort = nullptr;
    QComboBox* cboAuthType = nullptr;
    QLineEdit* edtAccount = nullptr;
    QLineEdit* edtPassword = nullptr;
    QComboBox* smtpSSL = nullptr;
    QPushButton* CopySettings = nullptr;
    QPushButton* copyFromOtherBtn = nullptr;
    QPushButton* smtpconfbtn = nullptr;
    QPushButton* checkSMTPbtn = nullptr;
    // Identity
    QLineEdit* uname = nullptr;
    QLineEdit* Email = nullptr;
    QLineEdit* helo = nullptr;
    QPlainTextEdit* signature = nullptr;
    QPushButton* okeybtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* helpBtn = nullptr;
    std::function<void(const QString&)> openHelp = resources::helpOpener();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* incomingPage();
    QWidget* outgoingPage();
    QWidget* identityPage();
    void presetMenu(QPushButton* button, bool incomingPage);
    void incomingSecurityChanged();
    void serverTypeChanged();
    void outgoingSecurityChanged();
    void authenticationChanged();
    void showProviderNote();
    // The fields checked and stored, then the test run under a progress window whose Cancel
    // calls abort; false with the reason told when the fields are not complete or not valid,
    // and false when cancelled (then checkCancelled_ is set).
    bool runCheck(bool complete, const std::function<bool()>& test,
                  const std::function<void()>& abort);
    struct Problem {
        QString text;
        QWidget* field = nullptr;
    };
    // A reason the fields cannot be stored (empty text when they can), with the field.
    Problem findBadInput() const;
    QString badInput() const { return findBadInput().text; }
    // Tells the reason, under the pages and in a message, and puts the cursor in the field;
    // false when there was one.
    bool refuseBadInput();
    void showPublishedOffer();
    // After the ports were filled in by the dialog (an account shown, a preset, published or
    // copied settings): a port that is some choice's proposal may be replaced later.
    void notePortsFilledIn(bool incoming, bool outgoing);

    Context& ctx_;
    retrieval::MailTransport& transport_;
    int shown_ = -1;
    bool checkCancelled_ = false;
    bool loading_ = false;
    bool inPortTyped_ = false;
    bool outPortTyped_ = false;
    std::vector<config::Account> before_;
    QString defaultBefore_;
    // Accounts whose online files go on OK: deleted, or turned from IMAP to POP3.
    std::vector<config::Account> leaving_;
    std::unique_ptr<transport::net::SettingsLookup> lookup_;
};

} // namespace qp::app::ui
