// SPDX-License-Identifier: GPL-3.0-or-later
#include "MailServers.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace qp::test {

using namespace Qt::Literals::StringLiterals;

// Connects the network tests to the running mail servers: the harness's env file is parsed once
// into a MailServers, from which settings() builds client connections, while deliver() and
// inboxCount() work directly on the maildirs on disk. The outcome of the first get() is kept for
// the whole process, a failure included, so servers started later are not noticed. The pointer
// returned refers to that static object and must not be deleted. Static atomic counters, combined
// with the process id, keep mailbox names, maildir file names and message ids distinct.
const MailServers* MailServers::get() {
    static std::optional<MailServers> servers = []() -> std::optional<MailServers> {
        QFile env(QStringLiteral(QP_MAILSERVERS_STATE) + u"/env"_s);
        if (!env.open(QIODevice::ReadOnly))
            return std::nullopt;
        MailServers s;
        for (const QByteArray& raw : env.readAll().split('\n')) {
            const qsizetype eq = raw.indexOf('=');
            // Lines without "=" are skipped, such as the empty piece after a final newline.
            if (eq < 0)
                continue;
            const QByteArray key = raw.left(eq);
            // Only the first "=" separates, so a value may itself contain "=".
            const QString value = QString::fromUtf8(raw.mid(eq + 1)).trimmed();
            if (key == "RUN_DIR")
                s.runDir = value;
            else if (key == "MAIL_DIR")
                s.mailDir = value;
            else if (key == "CA_CERT")
                s.caCertificate = value;
            else if (key == "IMAP_PORT")
                s.imap = value.toInt();
            else if (key == "IMAPS_PORT")
                s.imaps = value.toInt();
            else if (key == "POP3_PORT")
                s.pop3 = value.toInt();
            else if (key == "POP3S_PORT")
                s.pop3s = value.toInt();
            else if (key == "SMTP_PORT")
                s.smtp = value.toInt();
            else if (key == "PASSWORD")
                s.password = value;
            else if (key == "DOMAIN")
                s.domain = value;
            else if (key == "DNS_SERVER")
                s.dnsServer = value;
        }
        // toInt() gives 0 for a missing or malformed port. IMAP and SMTP are required; any other
        // service may stay at 0 here.
        if (s.imap == 0 || s.smtp == 0)
            return std::nullopt;
        return s;
    }();
    return servers ? &*servers : nullptr;
}

QString MailServers::uniqueUser(const QString& suffix) {
    static QAtomicInt counter;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    QString name = info ? QString::fromLatin1(info->test_suite_name()) + u'_' +
                              QString::fromLatin1(info->name())
                        : u"user"_s;
    // For example, suite ImapServerState with test SynchronisingLeavesTheFlags... is cut to
    // "imapserverstate_synchronisingleavesthefl", then gets "_<pid>_<counter>". The cut comes
    // before the numbers, so long names sharing 40 characters still differ.
    name = name.toLower();
    for (QChar& c : name) {
        if (!c.isLetterOrNumber())
            c = u'_';
    }
    // Several runs of the same test (ctest, then by hand) must not meet in one mailbox.
    return name.left(40) + u'_' + QString::number(getpid()) + u'_' +
           QString::number(counter.fetchAndAddOrdered(1)) + suffix;
}

transport::net::ServerSettings MailServers::settings(Service service, transport::net::TlsMode tls,
                                                     const QString& user,
                                                     bool trustAuthority) const {
    transport::net::ServerSettings s;
    s.host = u"localhost"_s;
    switch (service) {
    case Service::Imap:
        s.port = imap;
        break;
    case Service::Imaps:
        s.port = imaps;
        break;
    case Service::Pop3:
        s.port = pop3;
        break;
    case Service::Pop3s:
        s.port = pop3s;
        break;
    case Service::Smtp:
        s.port = smtp;
        break;
    }
    s.user = user;
    s.password = password;
    s.timeoutMs = 10000;
    s.tls = tls;
    s.account = user + u'@' + domain;
    // Without the run's CA in the list, a caller can test how a certificate from an unknown
    // authority is handled.
    if (trustAuthority)
        s.extraAuthorities = QSslCertificate::fromPath(caCertificate);
    return s;
}

namespace {
void makeOwnedByMailUser(const QString& path, bool dir) {
    // Dovecot's mail processes run as nobody; what the test (root) creates must be theirs.
    if (geteuid() == 0) {
        // A failed chown marks the test as failed but lets it continue.
        if (chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            ADD_FAILURE() << "chown failed";
    } else {
        // Only root can give files away, so otherwise access is opened to everybody: read, write
        // and enter for directories, read and write for files.
        QFile::setPermissions(path, dir ? QFileDevice::Permissions(0x7777)
                                        : QFileDevice::Permissions(0x6666));
    }
}
} // namespace

void MailServers::deliver(const QString& user, const QByteArray& message) const {
    static QAtomicInt counter;
    const QString home = mailDir + u'/' + user;
    // The home comes first because mkpath() would also create it as a parent of "new", and it
    // would then exist already and never be passed to makeOwnedByMailUser().
    for (const QString& dir : {home, home + u"/new"_s, home + u"/cur"_s, home + u"/tmp"_s}) {
        if (!QDir(dir).exists()) {
            QDir().mkpath(dir);
            makeOwnedByMailUser(dir, true);
        }
    }
    const QString name = QString::number(QDateTime::currentSecsSinceEpoch()) + u".P"_s +
                         QString::number(getpid()) + u"Q"_s +
                         QString::number(counter.fetchAndAddOrdered(1)) + u".quillpost"_s;
    // Written in "tmp" and renamed into "new" only when complete and accessible, so the server
    // never picks up a half-written message.
    QFile f(home + u"/tmp/"_s + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(message);
    f.close();
    makeOwnedByMailUser(f.fileName(), false);
    ASSERT_TRUE(QFile::rename(f.fileName(), home + u"/new/"_s + name));
}

int MailServers::inboxCount(const QString& user) const {
    const QString home = mailDir + u'/' + user;
    // Both directories count, since a server moves messages from "new" to "cur" once a session has
    // seen them. A missing directory counts as 0.
    return int(QDir(home + u"/new"_s).entryList(QDir::Files).size() +
               QDir(home + u"/cur"_s).entryList(QDir::Files).size());
}

QByteArray sampleMessage(const QString& subject, const QString& to, const QString& body) {
    static QAtomicInt counter;
    // The id changes with each call, so two messages with equal subject and body still have
    // different Message-IDs; the Date is the same in all.
    const QString id =
        QString::number(counter.fetchAndAddOrdered(1)) + u'.' + QString::number(getpid());
    return (u"From: Sender <sender@example.test>\r\nTo: "_s + to + u"\r\nSubject: "_s + subject +
            u"\r\nDate: Tue, 10 Dec 2024 10:20:30 +0000\r\nMessage-ID: <"_s + id +
            u"@quillpost.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"_s +
            body + u"\r\n"_s)
        .toUtf8();
}

} // namespace qp::test
