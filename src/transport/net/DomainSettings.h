// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transport/net/ServerSettings.h"

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <memory>
#include <optional>

namespace qp::transport::net {

// One server a mail provider publishes for its domain.
struct PublishedServer {
    enum class Kind { Imap, Pop3, Smtp };
    Kind kind = Kind::Imap;
    QString host;
    int port = 0;
    TlsMode tls = TlsMode::None; // Implicit for "SSL", RequiredStartTls for "STARTTLS"
    QString user;                // the log-in name with the address filled in; may be empty
};

// The settings found for the domain of an address, offered to the user before anything is
// applied.
struct PublishedSettings {
    QString domain;
    QString source; // where they came from: the document's address, or the DNS records
    QString providerName;
    std::optional<PublishedServer> incoming;
    std::optional<PublishedServer> outgoing;

    // One line per server, for the offer shown to the user.
    QString describe() const;
};

// The domain of an address (lower case), or empty when it has none that could be looked up.
QString mailDomainOf(const QString& address);

// Reads a provider's autoconfig document (the "clientConfig" XML that mail clients fetch from
// the provider's own web server). Placeholders in host and user names are filled in from
// `address`. Servers that are not IMAP, POP3 or SMTP, that take only OAuth2, or whose host
// or port are not plausible are passed over; the first usable incoming and outgoing server
// in the document's order are taken. Empty when the document offers none.
std::optional<PublishedSettings> parseAutoconfig(QByteArrayView xml, const QString& address);

// Looks up what a mail domain publishes about its servers: first its autoconfig document,
// over HTTPS only (at autoconfig.<domain>/mail/config-v1.1.xml, then at
// <domain>/.well-known/autoconfig/mail/config-v1.1.xml), then its SRV records (RFC 6186 and
// RFC 8314). Runs in the background; finished() tells when result() is final. A document is
// taken only from a server whose certificate verifies, and redirects are not followed.
class SettingsLookup : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress nameserver; // null: the system's resolver
        QList<QSslCertificate> extraAuthorities;
        quint16 httpsPort = 443;
        int timeoutMs = 8000; // per step: a document fetch or the SRV queries
    };

    explicit SettingsLookup(Options options, QObject* parent = nullptr);
    ~SettingsLookup() override;

    // Starts a look-up for the address's domain; one already running is dropped.
    void start(const QString& address);
    bool isRunning() const;
    const QString& address() const { return address_; }
    const std::optional<PublishedSettings>& result() const { return result_; }

    // The largest document read.
    static constexpr qsizetype kMaxDocument = 256 * 1024;

Q_SIGNALS:
    void finished();

private:
    struct Step;
    void fetchNext();
    void lookUpSrv();
    void finish(std::optional<PublishedSettings> result);

    Options options_;
    QString address_;
    QString domain_;
    QStringList urls_;
    std::optional<PublishedSettings> result_;
    std::unique_ptr<Step> step_;
    bool running_ = false;
    int generation_ = 0;
};

} // namespace qp::transport::net
