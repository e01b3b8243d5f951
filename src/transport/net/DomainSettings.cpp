// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/net/DomainSettings.h"

#include <QDnsLookup>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>

namespace qp::transport::net {

using namespace Qt::Literals::StringLiterals;

namespace {

// Finds the mail servers a domain publishes, trying two autoconfig documents over HTTPS and then
// DNS SRV records. start queues the document addresses, fetchNext takes one at a time and hands
// over to lookUpSrv when none is left, and finish stores the result and emits finished(). Each
// attempt lives in a Step that owns its sockets, look-ups and timer; its done flag lets it end
// once, and generation_ discards queued continuations of an earlier start. Answers pass through
// okBody, parseAutoconfig and readServer, and host names from either source must pass
// plausibleHost.
bool plausibleHost(const QString& host) {
    // Labels have 1 to 63 letters, digits or inner hyphens, and the whole name at most 253
    // characters. A trailing dot or an underscore fails; a dotted IPv4 address passes.
    static const QRegularExpression name(
        u"^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"_s);
    return name.match(host).hasMatch();
}

// A log-in name from a document: no control characters, no spaces, not absurdly long.
bool plausibleUser(const QString& user) {
    if (user.size() > 320)
        return false;
    // An empty string passes, so callers that need a name must check for that themselves.
    return std::none_of(user.cbegin(), user.cend(),
                        [](QChar c) { return c.unicode() < 0x20 || c == u' ' || c == u'\x7f'; });
}

QString fillIn(QString text, const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    text.replace(u"%EMAILADDRESS%"_s, address);
    text.replace(u"%EMAILLOCALPART%"_s, address.left(at));
    text.replace(u"%EMAILDOMAIN%"_s, address.mid(at + 1).toLower());
    return text.trimmed();
}

QString kindName(PublishedServer::Kind kind) {
    switch (kind) {
    case PublishedServer::Kind::Imap:
        return u"IMAP"_s;
    case PublishedServer::Kind::Pop3:
        return u"POP3"_s;
    case PublishedServer::Kind::Smtp:
        return u"SMTP"_s;
    }
    return {};
}

QString tlsName(TlsMode tls) {
    switch (tls) {
    case TlsMode::Implicit:
        return u"SSL/TLS"_s;
    case TlsMode::RequiredStartTls:
    case TlsMode::Explicit:
        return u"STARTTLS"_s;
    case TlsMode::None:
        break;
    }
    return u"no encryption"_s;
}

// One <incomingServer> or <outgoingServer> element, read up to its end.
std::optional<PublishedServer> readServer(QXmlStreamReader& xml, const QString& address) {
    const QString type = xml.attributes().value(u"type"_s).toString().toLower();
    PublishedServer s;
    // An unknown type is only noted here: the element must still be read to its end, so that the
    // caller's reader stands behind it.
    bool known = true;
    if (type == u"imap"_s)
        s.kind = PublishedServer::Kind::Imap;
    else if (type == u"pop3"_s)
        s.kind = PublishedServer::Kind::Pop3;
    else if (type == u"smtp"_s)
        s.kind = PublishedServer::Kind::Smtp;
    else
        known = false;
    QString socketType;
    QStringList authentications;
    const qint64 depth = 1;
    qint64 level = depth;
    while (level > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --level;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (level > depth) { // deeper than the server's own fields: skipped
            xml.skipCurrentElement();
            continue;
        }
        const auto name = xml.name();
        // This also consumes the child's end tag, so the next end tag the loop sees is that of the
        // server element itself.
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (name == u"hostname"_s)
            s.host = fillIn(text, address);
        else if (name == u"port"_s)
            s.port = text.trimmed().toInt();
        else if (name == u"socketType"_s)
            socketType = text.trimmed();
        else if (name == u"username"_s)
            s.user = fillIn(text, address);
        else if (name == u"authentication"_s)
            authentications.append(text.trimmed().toLower());
    }
    // toInt gives 0 for text that is not a number, so a missing and an unreadable port both fail
    // the range check.
    if (!known || !plausibleHost(s.host) || s.port < 1 || s.port > 65535)
        return std::nullopt;
    // A server that takes only a sign-in through the provider's web page cannot be used.
    const bool usable =
        authentications.isEmpty() ||
        std::any_of(authentications.cbegin(), authentications.cend(), [](const QString& a) {
            return a.startsWith(u"password"_s) || a == u"plain"_s || a == u"secure"_s ||
                   a == u"none"_s || a == u"client-ip-address"_s;
        });
    if (!usable)
        return std::nullopt;
    // A missing or unknown socket type drops the server instead of guessing, since a guess could
    // mean connecting without encryption.
    if (socketType.compare(u"SSL"_s, Qt::CaseInsensitive) == 0)
        s.tls = TlsMode::Implicit;
    else if (socketType.compare(u"STARTTLS"_s, Qt::CaseInsensitive) == 0)
        s.tls = TlsMode::RequiredStartTls;
    else if (socketType.compare(u"plain"_s, Qt::CaseInsensitive) == 0)
        s.tls = TlsMode::None;
    else
        return std::nullopt;
    // A bad log-in name costs only the name; the server is still offered without it.
    if (!plausibleUser(s.user))
        s.user.clear();
    return s;
}

// Rank of a server for its place: encrypted before plain, the document's order otherwise.
int rank(const PublishedServer& s) {
    return s.tls == TlsMode::None ? 1 : 0;
}

// The strict comparison keeps the earlier of two equal servers: STARTTLS replaces a plain server
// found before it, but SSL does not replace STARTTLS.
void keepBetter(std::optional<PublishedServer>& kept, const PublishedServer& found) {
    if (!kept || rank(found) < rank(*kept))
        kept = found;
}

// The body of an HTTP/1.x answer with status 200, chunked or not; empty otherwise.
std::optional<QByteArray> okBody(const QByteArray& response) {
    const qsizetype end = response.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QByteArray head = response.left(end);
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // Any status but 200, a redirect included, gives no body, and the look-up moves on to its next
    // source.
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "200")
        return std::nullopt;
    bool chunked = false;
    for (const QByteArray& line : lines.mid(1)) {
        const QByteArray l = line.trimmed().toLower();
        if (l.startsWith("transfer-encoding:") && l.contains("chunked"))
            chunked = true;
    }
    QByteArray body = response.mid(end + 4);
    if (!chunked)
        return body;
    QByteArray joined;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        // The size is hexadecimal, and a chunk extension after ';' is cut off.
        const qsizetype size =
            body.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || lineEnd + 2 + size > body.size())
            return std::nullopt;
        if (size == 0)
            return joined;
        joined.append(body.mid(lineEnd + 2, size));
        // Skips the data and the line break after it. In "5\r\nhello\r\n0\r\n" the first size line
        // ends at 1, so the next chunk starts at 1 + 2 + 5 + 2 = 10.
        at = lineEnd + 2 + size + 2;
    }
    // The data ran out before the closing chunk of size 0, so the body is incomplete and is not
    // used.
    return std::nullopt;
}

} // namespace

QString PublishedSettings::describe() const {
    QStringList lines;
    for (const auto& s : {incoming, outgoing}) {
        if (!s)
            continue;
        // Gives for example "IMAP: imap.example.org, port 993, SSL/TLS"; the log-in name follows
        // when there is one.
        QString line = u"%1: %2, port %3, %4"_s.arg(kindName(s->kind), s->host)
                           .arg(s->port)
                           .arg(tlsName(s->tls));
        if (!s->user.isEmpty())
            line += u", log-in name %1"_s.arg(s->user);
        lines.append(line);
    }
    return lines.join(u'\n');
}

QString mailDomainOf(const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    // Covers both a missing '@' and an empty part before it.
    if (at <= 0)
        return {};
    const QString domain = address.mid(at + 1).trimmed().toLower();
    // At least one dot is required, so "ann@localhost" has no domain to look up.
    return plausibleHost(domain) && domain.contains(u'.') ? domain : QString();
}

std::optional<PublishedSettings> parseAutoconfig(QByteArrayView xmlBytes, const QString& address) {
    QXmlStreamReader xml(xmlBytes.toByteArray());
    PublishedSettings found;
    found.domain = mailDomainOf(address);
    bool inProvider = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"emailProvider"_s)
            inProvider = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"emailProvider"_s) {
            inProvider = true;
        } else if (inProvider && name == u"displayName"_s && found.providerName.isEmpty()) {
            const QString text =
                xml.readElementText(QXmlStreamReader::SkipChildElements).simplified();
            // The check refuses spaces, which are normal in a display name, so they are taken out
            // of the copy that is tested and stay in the text that is kept.
            if (plausibleUser(QString(text).remove(u' ')))
                found.providerName = text.left(100);
        } else if (inProvider && (name == u"incomingServer"_s || name == u"outgoingServer"_s)) {
            const bool outgoingElement = name == u"outgoingServer"_s;
            const auto server = readServer(xml, address);
            if (!server)
                continue;
            const bool smtp = server->kind == PublishedServer::Kind::Smtp;
            // The protocol must fit the element: SMTP inside incomingServer, or IMAP inside
            // outgoingServer, is ignored.
            if (outgoingElement && smtp)
                keepBetter(found.outgoing, *server);
            else if (!outgoingElement && !smtp)
                keepBetter(found.incoming, *server);
        }
    }
    // A document that breaks off or is not well-formed is refused as a whole, even when servers
    // were read before the error.
    if (xml.hasError() || (!found.incoming && !found.outgoing))
        return std::nullopt;
    return found;
}

// One attempt: a document fetch or the set of SRV queries. It is parent of the sockets and
// look-ups and the context of their connections, so deleting it ends them all. Once done is set,
// signals that still arrive have no effect.
struct SettingsLookup::Step : QObject {
    bool done = false;
    QByteArray response;
    QTimer timer;
    int pendingSrv = 0;
    struct Srv {
        PublishedServer::Kind kind;
        TlsMode tls;
        QDnsLookup* lookup;
    };
    std::vector<Srv> srv;
};

SettingsLookup::SettingsLookup(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

SettingsLookup::~SettingsLookup() {
    delete step_.release();
}

bool SettingsLookup::isRunning() const {
    return running_;
}

void SettingsLookup::start(const QString& address) {
    if (step_) {
        // The flag comes first because the old step lives on until the event loop deletes it, and
        // its socket or timer may signal before then.
        step_->done = true;
        step_.release()->deleteLater();
    }
    // Setting done cannot recall a continuation that is already queued. It carries the old number,
    // finds a different one here and returns.
    ++generation_;
    address_ = address.trimmed();
    domain_ = mailDomainOf(address_);
    result_.reset();
    // finished() is not emitted in this case; right after start, isRunning() is false and result()
    // is empty.
    if (domain_.isEmpty()) {
        running_ = false;
        return;
    }
    running_ = true;
    const QString port =
        options_.httpsPort == 443 ? QString() : u":"_s + QString::number(options_.httpsPort);
    // The address is percent-encoded to keep it one query value. The arguments go in through a
    // single arg call, so a "%40" in the encoded address is not taken for a place marker.
    urls_ = {u"https://autoconfig.%1%2/mail/config-v1.1.xml?emailaddress=%3"_s.arg(
                 domain_, port, QString::fromLatin1(QUrl::toPercentEncoding(address_))),
             u"https://%1%2/.well-known/autoconfig/mail/config-v1.1.xml"_s.arg(domain_, port)};
    fetchNext();
}

void SettingsLookup::finish(std::optional<PublishedSettings> result) {
    if (step_) {
        step_->done = true;
        step_.release()->deleteLater();
    }
    // The state is final before the signal goes out, so a slot can read result() or call start
    // again.
    result_ = std::move(result);
    running_ = false;
    Q_EMIT finished();
}

void SettingsLookup::fetchNext() {
    if (step_) {
        step_->done = true;
        step_.release()->deleteLater();
    }
    // Both documents have been tried without success, which leaves the DNS records.
    if (urls_.isEmpty()) {
        lookUpSrv();
        return;
    }
    const QUrl url(urls_.takeFirst());
    step_ = std::make_unique<Step>();
    Step* step = step_.get();
    // Every way a fetch ends comes here once; the next source is tried from the event loop,
    // outside the socket's own signal.
    const auto end = [this, step, generation = generation_](bool complete) {
        if (step->done)
            return;
        step->done = true;
        std::optional<PublishedSettings> found;
        // A complete answer that has no usable body or lists no usable server counts as a failure
        // too, and the next source gets its turn.
        if (complete) {
            if (const auto body = okBody(step->response)) {
                found = parseAutoconfig(*body, address_);
                if (found)
                    found->source = step->property("url").toString();
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, found, generation] {
                if (generation != generation_) // a newer look-up has started since
                    return;
                if (found)
                    finish(found);
                else
                    fetchNext();
            },
            Qt::QueuedConnection);
    };
    // Becomes the source text of the result; the query is removed because it can hold the user's
    // address.
    step->setProperty("url", url.toString(QUrl::RemoveQuery));

    auto* socket = new QSslSocket(step);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // These are added to the default authorities and do not replace them.
    if (!options_.extraAuthorities.isEmpty())
        conf.addCaCertificates(options_.extraAuthorities);
    socket->setSslConfiguration(conf);
    const QString host = url.host();
    // Without scheme and authority, the path and query remain, as the request line needs them.
    // HTTP/1.0 with "Connection: close" lets the end of the connection mark the end of the answer.
    const QByteArray request = "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                               " HTTP/1.0\r\nHost: " + host.toLatin1() +
                               "\r\nUser-Agent: Quillpost\r\nAccept: application/xml, text/xml"
                               "\r\nConnection: close\r\n\r\n";
    // Waiting for encrypted keeps the request, and the address in it, from being sent before the
    // handshake has succeeded.
    connect(socket, &QSslSocket::encrypted, step, [socket, request] { socket->write(request); });
    connect(socket, &QSslSocket::readyRead, step, [socket, step, end] {
        step->response.append(socket->readAll());
        // The response holds the headers as well, so 16 KiB are allowed on top of the document:
        // 272 KiB in all.
        if (step->response.size() > kMaxDocument + 16 * 1024) {
            socket->abort();
            end(false);
        }
    });
    connect(socket, &QSslSocket::disconnected, step, [socket, step, end] {
        step->response.append(socket->readAll());
        end(socket->isEncrypted() || !step->response.isEmpty());
    });
    connect(socket, &QSslSocket::errorOccurred, step, [socket, step, end](auto error) {
        // The server closing after its answer is the normal end of an HTTP/1.0 exchange.
        if (error == QAbstractSocket::RemoteHostClosedError && !step->response.isEmpty()) {
            step->response.append(socket->readAll());
            end(true);
            return;
        }
        end(false);
    });
    step->timer.setSingleShot(true);
    connect(&step->timer, &QTimer::timeout, step, [socket, end] {
        socket->abort();
        end(false);
    });
    // One limit spans name look-up, handshake and answer. Two fetches and the SRV step can thus
    // take about 24 seconds together with the default of 8000 ms.
    step->timer.start(options_.timeoutMs);

    const quint16 port = quint16(url.port(443));
    if (options_.nameserver.isNull()) {
        socket->connectToHostEncrypted(host, port);
        return;
    }
    // A resolver of our choosing (the tests' own): the address is looked up through it and
    // the certificate is still checked against the host name.
    auto* lookup = new QDnsLookup(QDnsLookup::A, host, options_.nameserver, step);
    connect(lookup, &QDnsLookup::finished, step, [lookup, socket, host, port, end] {
        const auto records = lookup->hostAddressRecords();
        if (lookup->error() != QDnsLookup::NoError || records.isEmpty()) {
            end(false);
            return;
        }
        socket->connectToHostEncrypted(records.first().value().toString(), port, host);
    });
    lookup->lookup();
}

void SettingsLookup::lookUpSrv() {
    // fetchNext has already let go of the previous step, so this assignment does not delete one
    // that is still in use.
    step_ = std::make_unique<Step>();
    Step* step = step_.get();
    struct Service {
        const char16_t* label;
        PublishedServer::Kind kind;
        TlsMode tls;
    };
    // Implicit TLS first (RFC 8314), IMAP before POP3.
    static constexpr std::array<Service, 6> services{{
        {u"_imaps._tcp.", PublishedServer::Kind::Imap, TlsMode::Implicit},
        {u"_imap._tcp.", PublishedServer::Kind::Imap, TlsMode::RequiredStartTls},
        {u"_pop3s._tcp.", PublishedServer::Kind::Pop3, TlsMode::Implicit},
        {u"_pop3._tcp.", PublishedServer::Kind::Pop3, TlsMode::RequiredStartTls},
        {u"_submissions._tcp.", PublishedServer::Kind::Smtp, TlsMode::Implicit},
        {u"_submission._tcp.", PublishedServer::Kind::Smtp, TlsMode::RequiredStartTls},
    }};
    // Runs when the last query has finished or the time is up, whichever comes first. A query
    // still open then has no records and is passed over.
    const auto done = [this, step, generation = generation_] {
        if (step->done)
            return;
        step->done = true;
        PublishedSettings found;
        found.domain = domain_;
        found.source = u"DNS (SRV records of %1)"_s.arg(domain_);
        // srv follows the order of the table above, not the order of the answers, so the
        // preference does not depend on which reply is fastest.
        for (const Step::Srv& s : step->srv) {
            auto& slot = s.kind == PublishedServer::Kind::Smtp ? found.outgoing : found.incoming;
            // The first service that fills a place keeps it: with both _imaps and _pop3s
            // published, IMAP is taken.
            if (slot || s.lookup->error() != QDnsLookup::NoError)
                continue;
            auto records = s.lookup->serviceRecords();
            // "." as the target: the service is not offered.
            records.removeIf([](const QDnsServiceRecord& r) {
                const QString target = r.target();
                return target.isEmpty() || target == u"."_s || r.port() == 0;
            });
            if (records.isEmpty())
                continue;
            // Lowest priority first, then highest weight. Of priority/weight 10/5, 10/20 and
            // 20/50, the choice is 10/20; weight is not used for a random pick.
            std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
                return a.priority() != b.priority() ? a.priority() < b.priority()
                                                    : a.weight() > b.weight();
            });
            QString host = records.first().target();
            // DNS names may end in the root dot, which plausibleHost would refuse.
            if (host.endsWith(u'.'))
                host.chop(1);
            if (!plausibleHost(host))
                continue;
            // SRV records carry no log-in name, so the full address is offered.
            slot = PublishedServer{s.kind, host, records.first().port(), s.tls, address_};
        }
        std::optional<PublishedSettings> result;
        // With neither place filled the result stays empty, and finish still reports the end of
        // the look-up.
        if (found.incoming || found.outgoing)
            result = found;
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
                if (generation == generation_)
                    finish(result);
            },
            Qt::QueuedConnection);
    };
    for (const Service& service : services) {
        auto* lookup = new QDnsLookup(step);
        lookup->setType(QDnsLookup::SRV);
        lookup->setName(QString::fromUtf16(service.label) + domain_);
        if (!options_.nameserver.isNull())
            lookup->setNameserver(options_.nameserver);
        step->srv.push_back({service.kind, service.tls, lookup});
        // Every query is counted and stored before the loop at the end starts the first one, so
        // the count cannot reach zero while some are still to be added.
        ++step->pendingSrv;
        connect(lookup, &QDnsLookup::finished, step, [step, done] {
            if (--step->pendingSrv == 0)
                done();
        });
    }
    step->timer.setSingleShot(true);
    connect(&step->timer, &QTimer::timeout, step, done);
    step->timer.start(options_.timeoutMs);
    for (const Step::Srv& s : step->srv)
        s.lookup->lookup();
}

} // namespace qp::transport::net
