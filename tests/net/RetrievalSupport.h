// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MailServers.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "support/TestContext.h"

#include <QSslCertificate>
#include <functional>

namespace qp::test {

// Records what the retrieval tells the window.
struct RecordingView : retrieval::RetrievalView {
    QStringList statuses;
    std::vector<display::MessageListRow> rows;
    int headerBarClears = 0;
    std::function<void(int)> onMessage; // called per POP3 message (header bar cleared)
    bool visible = true;

    std::function<void(const QString&)> onStatus; // called per status text of panel 1
    // Only texts for panel 1 are recorded, so the list never mixes in those of other panels. The
    // text is appended before onStatus runs, so a callback already finds it in the list.
    void showStatus(int panel, const QString& text) override {
        if (panel != 1)
            return;
        statuses.append(text);
        if (onStatus)
            onStatus(text);
    }
    void clearMessageList() override { rows.clear(); }
    void addMessageRow(const display::MessageListRow& row) override { rows.push_back(row); }
    void setMessageRows(std::vector<display::MessageListRow> r) override { rows = std::move(r); }
    std::vector<display::MessageListRow> listedRows() const override { return rows; }
    void removeListedRows(const QStringList& addresses) override {
        // Rows whose address is not in the list stay, in their old order.
        std::erase_if(rows, [&](const auto& r) { return addresses.contains(r.address); });
    }
    void clearMessageHeaderBar() override {
        // The counter goes up before the callback runs, so onMessage gets 1 for the first message.
        ++headerBarClears;
        if (onMessage)
            onMessage(headerBarClears);
    }
    bool windowVisible() const override { return visible; }
    QStringList listedFolders; // selectAndListFolder
    QList<int> spamNotices;
    void selectAndListFolder(const QString& entry) override { listedFolders.append(entry); }
    void showSpamNotice(int spamCount) override { spamNotices.append(spamCount); }
};

// A context with a main password, a transport and accounts on the harness or a fake server.
struct RetrievalFixture {
    TestContext tc;
    RecordingView view;
    // Declared after tc and view, so it is destroyed before the context and the view it was built
    // with.
    std::unique_ptr<retrieval::MailTransport> transport;
    QList<QSslCertificate> authorities;

    RetrievalFixture() {
        tc->setMainPassword(QStringLiteral("main password"));
        // Ten seconds. Tests that wait for a time-out, or must rule one out, set their own value.
        tc->options.timeout = 10000;
        transport = std::make_unique<retrieval::MailTransport>(*tc, &view);
        transport->retryDelayMs = 0;
        // The lambda reads the list when it is called, so a test may fill authorities after
        // construction. It captures this, so the fixture has to stay where it was built.
        transport->adjustSettings = [this](transport::net::ServerSettings& s) {
            s.extraAuthorities = authorities;
        };
    }
    // An account; returns its index.
    int addAccount(const QString& email, const QString& user, int port, bool imap, int security = 0,
                   const QString& password = QStringLiteral("secret")) {
        config::Account a;
        a.UserEmail = email;
        a.Pop3ServerName = QStringLiteral("localhost");
        a.Pop3ServerPort = port;
        a.Id_Login_UserName = user;
        a.Pop3ServerPassword = password;
        a.Pop3ServerSSL = security;
        a.Pop3ServerIMAP = imap;
        tc->accounts.push_back(a);
        // The new account is the last one, so the first call on an empty list returns 0.
        return int(tc->accounts.size()) - 1;
    }
    QStringList filesIn(const QString& folder,
                        const QString& pattern = QStringLiteral("*.msg")) const;
};

} // namespace qp::test
