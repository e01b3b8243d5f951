// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/imap/ImapClient.h"

#include "transport/imap/MailboxName.h"

namespace qp::transport::imap {

using namespace Qt::Literals::StringLiterals;

namespace {
QString bytesText(const QByteArray& b) {
    return QString::fromUtf8(b);
}

// Bytes from 0x80 up fail on either kind of char: where char is signed they are negative and miss
// the lower bound, where it is unsigned they miss the upper one.
bool isAtomChar(char c) {
    return c > 0x20 && c < 0x7f && c != '(' && c != ')' && c != '{' && c != '%' && c != '*' &&
           c != '"' && c != '\\' && c != ']';
}
} // namespace

ImapClient::ImapClient(const net::ServerSettings& settings, net::CertificateTrust* trust)
    : settings_(settings), trust_(trust) {}

ImapClient::~ImapClient() = default;

// Picks the simplest form that can carry the text: a bare atom, else a quoted string, else
// nothing, which tells the caller to send a literal. CR, LF, NUL and bytes from 0x80 up rule out
// quoting. For example, abc stays abc, a b becomes "a b", and a"b becomes "a\"b".
std::optional<QByteArray> ImapClient::quoteIfPossible(const QByteArray& text) {
    bool atom = !text.isEmpty();
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0' || static_cast<unsigned char>(c) >= 0x80)
            return std::nullopt;
        atom = atom && isAtomChar(c);
    }
    // A bare NIL would be read as the protocol's null value, so it is quoted. Empty text starts
    // with atom false and ends up as "".
    if (atom && text.compare("NIL", Qt::CaseInsensitive) != 0)
        return text;
    QByteArray q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            q.append('\\');
        q.append(c);
    }
    q.append('"');
    return q;
}

// The name is quoted even when an atom would do. Only the encoding is applied here: hierarchy
// delimiters and the namespace prefix must already be in the server's form, see serverMailboxName.
QByteArray ImapClient::mailboxArgument(const QString& mailbox) const {
    QByteArray q = "\"";
    for (char c : encodeMailboxName(mailbox)) {
        if (c == '"' || c == '\\')
            q.append('\\');
        q.append(c);
    }
    q.append('"');
    return q;
}

// Returns false so that callers can record the error and leave in one statement. With lost set,
// the socket is closed too and isConnected turns false; without it the session stays usable, as
// after a plain refusal.
bool ImapClient::fail(const QString& text, bool lost) {
    error_ = text;
    lost_ = lost;
    if (lost && socket_)
        socket_->close();
    return false;
}

// Gives Q0001, Q0002 and so on. The padding is a minimum width, so Q9999 is followed by Q10000.
// The counter is not reset on reconnecting.
QByteArray ImapClient::nextTag() {
    return "Q" + QByteArray::number(++tagCounter_).rightJustified(4, '0');
}

bool ImapClient::isConnected() const {
    return socket_ && socket_->isOpen() && loggedIn_;
}

void ImapClient::abort() {
    if (socket_)
        socket_->abort();
}

// Reads one complete response, with the framer finding where it ends. The socket must exist;
// command and attemptConnect see to that. A failed read is treated as a lost connection, and the
// framer is reset so that half a response cannot run into the next session's data.
std::optional<ImapResponse> ImapClient::readResponse() {
    auto unit = socket_->read([this](QByteArrayView d) { return framer_(d); });
    if (!unit) {
        framer_.reset();
        fail(socket_->errorText(), true);
        return std::nullopt;
    }
    return parseImapResponse(*unit);
}

void ImapClient::handleCommon(const ImapResponse& r) {
    // UIDPLUS tells where messages went in the tagged OK of COPY and APPEND, MOVE in an
    // untagged OK (RFC 4315 section 3, RFC 6851 section 4.3).
    const bool status =
        r.kind == ImapResponse::Kind::Untagged || r.kind == ImapResponse::Kind::Tagged;
    if (status && !r.code.isEmpty()) {
        // A response carries one code at most, so the first match ends the chain.
        if (const qint64 v = numberOfCode(r.code, "UIDVALIDITY"); v > 0)
            uidValidity_ = v;
        else if (auto c = parseCopyUid(r.code))
            copied_ = std::move(*c);
        else if (auto a = parseAppendUid(r.code))
            appended_ = *a;
    }
    if (r.kind != ImapResponse::Kind::Untagged)
        return;
    // Keeps the message count in step with the server: with 5 messages, one EXPUNGE leaves 4. The
    // guard stops it from going below zero.
    if (r.name == "EXISTS")
        exists_ = r.number;
    else if (r.name == "EXPUNGE" && exists_ > 0)
        --exists_;
    const auto caps = parseCapabilities(r);
    // A new announcement replaces the old list and is not merged with it. Responses that carry no
    // capabilities leave the list alone.
    if (!caps.isEmpty())
        capabilities_ = caps;
}

bool ImapClient::command(const QByteArray& text, const Untagged& untagged) {
    return command(QList<Arg>{{text, false}}, untagged);
}

// Sends one command and reads until the answer with its tag arrives. Untagged responses go first
// to handleCommon and then to the caller's handler. A literal splits the line: LOGIN, an atom me
// and a 5-byte literal go out as "Q0001 LOGIN me {5}", then, after the server's "+", the 5 bytes
// and the line end. Returns true only for a tagged OK.
bool ImapClient::command(const QList<Arg>& args, const Untagged& untagged) {
    if (!socket_ || !socket_->isOpen())
        return fail(u"not connected"_s, true);
    // These results belong to a single command and are cleared so that an earlier COPY or APPEND
    // cannot pass for this one's. The message count and UIDVALIDITY describe the mailbox and are
    // kept.
    error_.clear();
    lastCode_.clear();
    copied_.reset();
    appended_.reset();
    lost_ = false;
    const QByteArray tag = nextTag();
    QByteArray line = tag;
    for (const Arg& a : args) {
        line.append(' ');
        if (!a.literal) {
            line.append(a.bytes);
            continue;
        }
        // The announced length counts bytes, not characters, and the server reads exactly that
        // many after its go-ahead.
        line.append('{' + QByteArray::number(a.bytes.size()) + "}\r\n");
        if (!socket_->write(line))
            return fail(socket_->errorText(), true);
        line.clear();
        // Wait for the go-ahead; a tagged answer here is a refusal.
        for (;;) {
            auto r = readResponse();
            if (!r)
                return false;
            if (r->kind == ImapResponse::Kind::Continuation)
                break;
            // The server refused before the literal was sent. Nothing is left half-transmitted, so
            // the connection is not counted as lost.
            if (r->kind == ImapResponse::Kind::Tagged && r->tag == tag) {
                lastCode_ = r->code;
                return fail(bytesText(r->text), false);
            }
            handleCommon(*r);
            if (r->status == "BYE")
                return fail(bytesText(r->text), true);
            if (untagged)
                untagged(*r);
        }
        // The literal opens the next piece to send; a following argument is appended to it after a
        // space, or the closing line end is.
        line = a.bytes;
    }
    line.append("\r\n");
    if (!socket_->write(line))
        return fail(socket_->errorText(), true);
    for (;;) {
        auto r = readResponse();
        if (!r)
            return false;
        if (r->kind == ImapResponse::Kind::Tagged && r->tag == tag) {
            lastCode_ = r->code;
            // Must come before the return below, since COPYUID and APPENDUID arrive in this tagged
            // OK and the callers read them right afterwards.
            handleCommon(*r);
            if (r->status == "OK")
                return true;
            // NO or BAD fails this command only; the session goes on.
            return fail(bytesText(r->status + ' ' + r->text), false);
        }
        if (r->kind == ImapResponse::Kind::Continuation)
            continue; // not expected here; a literal is never left waiting
        handleCommon(*r);
        if (r->status == "BYE")
            return fail(bytesText(r->text), true);
        if (untagged)
            untagged(*r);
    }
}

// Builds a session from nothing: socket, greeting, TLS upgrade if configured, log-in. What was
// learned from an earlier session (capabilities, namespace) is dropped first, as another
// connection may answer differently. Failures here are reported as lost, so no half-open session
// remains.
bool ImapClient::attemptConnect() {
    socket_ = std::make_unique<net::MailSocket>(settings_, trust_);
    framer_.reset();
    capabilities_.clear();
    loggedIn_ = false;
    sessionCapabilities_ = false;
    namespace_.reset();
    const bool implicit = settings_.tls == net::TlsMode::Implicit;
    if (!socket_->open(implicit))
        return fail(socket_->errorText(), true);
    auto greeting = readResponse();
    if (!greeting)
        return false;
    // Past this test the greeting is an untagged OK or PREAUTH; the latter means that the server
    // needs no log-in.
    if (greeting->kind != ImapResponse::Kind::Untagged || !greeting->isStatus() ||
        greeting->status == "BYE" || greeting->status == "NO" || greeting->status == "BAD")
        return fail(bytesText(greeting->text), true);
    handleCommon(*greeting);
    const bool preauth = greeting->status == "PREAUTH";
    if (net::upgradesWithStartTls(settings_.tls)) {
        using net::StartTlsFailure;
        // STARTTLS (RFC 3501 6.2.1) or nothing: a session already authenticated in the clear
        // can no longer be upgraded (RFC 9051 section 7.1.4 tells the client to hang up).
        if (preauth)
            return fail(net::startTlsUnavailableText(StartTlsFailure::PreAuthenticated), true);
        // Asked only when the greeting did not already bring the list. A mere refusal is turned
        // into a lost connection here.
        if (capabilities_.isEmpty() && !command("CAPABILITY"))
            return fail(error_, true);
        if (!capabilities_.contains("STARTTLS"))
            return fail(net::startTlsUnavailableText(StartTlsFailure::NotOffered), true);
        // The condition is evaluated before fail overwrites lost_: a dropped connection keeps its
        // own error text, while a refusal is reported as STARTTLS being unavailable.
        if (!command("STARTTLS"))
            return fail(lost_ ? error_
                              : net::startTlsUnavailableText(StartTlsFailure::Refused, error_),
                        true);
        if (!socket_->startTls())
            return fail(
                net::startTlsUnavailableText(StartTlsFailure::Handshake, socket_->errorText()),
                true);
        // What was announced in the clear is not to be trusted (RFC 3501 6.2.1).
        capabilities_.clear();
    }
    if (!preauth) {
        // After an upgrade the list has just been cleared, so it is asked for again, this time
        // over TLS.
        if (capabilities_.isEmpty() && !command("CAPABILITY"))
            return fail(error_, true);
        const QByteArray user = settings_.user.toUtf8();
        QByteArray password = settings_.password.toUtf8();
        QList<Arg> args{{"LOGIN", false}};
        // Each value goes out as an atom or quoted string where possible, otherwise as a literal.
        // A password containing é, for instance, has UTF-8 bytes above 0x7f and takes the literal
        // route.
        for (const QByteArray* value : std::initializer_list<const QByteArray*>{&user, &password}) {
            if (auto q = quoteIfPossible(*value))
                args.append({*q, false});
            else
                args.append({*value, true});
        }
        const bool ok = command(args);
        password.fill('\0');
        // The arguments hold the password as well, and the quoted form is a buffer of its own, so
        // they are overwritten besides the password variable, before the result is looked at.
        for (Arg& a : args)
            a.bytes.fill('\0');
        if (!ok)
            return fail(error_, true);
    }
    loggedIn_ = true;
    return true;
}

bool ImapClient::connectAndLogin() {
    // attemptConnect replaces the socket and resets the session state itself, so it can be run
    // again after a failed try.
    return net::connectTrusting([this] { return attemptConnect(); }, socket_, trust_);
}

void ImapClient::disconnect() {
    if (socket_ && socket_->isOpen() && loggedIn_) {
        // A short wait is enough: the server's answer to LOGOUT carries nothing we need.
        command("LOGOUT");
    }
    // A server normally sends BYE before the tagged answer to LOGOUT, which makes command fail and
    // close the socket already. This covers the other cases, such as a session that never logged
    // in.
    if (socket_)
        socket_->close();
    loggedIn_ = false;
    selected_.clear();
}

bool ImapClient::select(const QString& mailbox) {
    // Cleared before the command because the answers to SELECT fill both values through
    // handleCommon. If it fails, no mailbox counts as selected.
    exists_ = 0;
    uidValidity_ = 0;
    selected_.clear();
    if (!command("SELECT " + mailboxArgument(mailbox)))
        return false;
    selected_ = mailbox;
    return true;
}

// Needs a preceding select, which sets the message count tested here. A failure midway leaves the
// envelopes received so far in the list.
bool ImapClient::fetchEnvelopes(std::vector<ImapFetch>& out) {
    out.clear();
    if (exists_ == 0)
        return true; // "1:*" on an empty mailbox is an error on some servers
    out.reserve(size_t(exists_));
    return command("UID FETCH 1:* (UID ENVELOPE FLAGS RFC822.SIZE)", [&](const ImapResponse& r) {
        // A server may send FETCH responses unasked, for example about changed flags. Those
        // without an envelope are skipped.
        if (auto f = parseFetch(r); f && f->uid >= 0 && f->envelope)
            out.push_back(std::move(*f));
    });
}

// Takes a sequence number, which shifts when messages are expunged: after message 3 goes, message
// 5 is number 4. Empty both on failure and when the server answers OK without a size for that
// number.
std::optional<qint64> ImapClient::fetchSize(qint64 sequence) {
    std::optional<qint64> size;
    if (!command("FETCH " + QByteArray::number(sequence) + " (RFC822.SIZE)",
                 [&](const ImapResponse& r) {
                     if (auto f = parseFetch(r); f && f->sequence == sequence && f->size >= 0)
                         size = f->size;
                 }))
        return std::nullopt;
    return size;
}

std::optional<bool> ImapClient::fetchSeen(qint64 sequence) {
    std::optional<bool> seen;
    if (!command("FETCH " + QByteArray::number(sequence) + " (FLAGS)", [&](const ImapResponse& r) {
            // A response without flags says nothing about the state, so it must not be taken for
            // unread.
            if (auto f = parseFetch(r); f && f->sequence == sequence && f->flags)
                seen = f->seen();
        }))
        return std::nullopt;
    return seen;
}

// Like fetchSeen, but by UID, which stays with the message when others are expunged.
std::optional<bool> ImapClient::fetchSeenByUid(qint64 uid) {
    std::optional<bool> seen;
    if (!command("UID FETCH " + QByteArray::number(uid) + " (FLAGS)", [&](const ImapResponse& r) {
            if (auto f = parseFetch(r); f && f->uid == uid && f->flags)
                seen = f->seen();
        }))
        return std::nullopt;
    return seen;
}

// PEEK fetches the text without setting \Seen. A response that names no UID is accepted, as one
// message was asked for; one naming another UID is not.
std::optional<QByteArray> ImapClient::fetchMessage(qint64 uid) {
    std::optional<QByteArray> message;
    if (!command("UID FETCH " + QByteArray::number(uid) + " (BODY.PEEK[])",
                 [&](const ImapResponse& r) {
                     if (auto f = parseFetch(r); f && f->message && (f->uid == uid || f->uid < 0))
                         message = std::move(*f->message);
                 }))
        return std::nullopt;
    // UID FETCH for a missing message ends in OK with no data, so command leaves no error text and
    // one is set here.
    if (!message)
        error_ = u"The server no longer has the message."_s;
    return message;
}

// Calls the function as each message arrives, so they need not all be held at once. UIDs the
// server no longer has simply bring no call. The function must not send a command on this client:
// the inner command would consume the rest of this answer, and its tagged end with it. An empty
// list succeeds without asking the server.
bool ImapClient::fetchMessages(const QList<qint64>& uids,
                               const std::function<void(qint64 uid, QByteArray& message)>& each) {
    if (uids.isEmpty())
        return true;
    return command("UID FETCH " + uidSet(uids) + " (BODY.PEEK[])", [&](const ImapResponse& r) {
        // With several messages requested, the UID is the only way to tell them apart, so a
        // response without one is dropped.
        if (auto f = parseFetch(r); f && f->message && f->uid > 0)
            each(f->uid, *f->message);
    });
}

// Unlike fetchMessage, a missing message gives an empty result with no error text.
std::optional<QByteArray> ImapClient::fetchHeader(qint64 uid) {
    std::optional<QByteArray> header;
    if (!command("UID FETCH " + QByteArray::number(uid) + " (BODY.PEEK[HEADER])",
                 [&](const ImapResponse& r) {
                     if (auto f = parseFetch(r); f && f->header && (f->uid == uid || f->uid < 0))
                         header = std::move(*f->header);
                 }))
        return std::nullopt;
    return header;
}

std::optional<QList<qint64>> ImapClient::searchUnseen() {
    return searchUids("UNSEEN");
}

// The criteria are sent as they stand. An empty list means nothing matched; no value at all means
// the command failed. Several SEARCH responses are added together.
std::optional<QList<qint64>> ImapClient::searchUids(const QByteArray& criteria) {
    QList<qint64> uids;
    if (!command("UID SEARCH " + criteria, [&](const ImapResponse& r) {
            if (r.kind == ImapResponse::Kind::Untagged && r.name == "SEARCH") {
                for (const ImapValue& v : r.values) {
                    if (v.number() > 0)
                        uids.append(v.number());
                }
            }
        }))
        return std::nullopt;
    return uids;
}

// SILENT asks the server not to send the new flags back. An empty list returns false here and in
// the other flag, copy and move calls, and no command is sent.
bool ImapClient::storeSeen(const QList<qint64>& uids) {
    if (uids.isEmpty())
        return false;
    return command("UID STORE " + uidSet(uids) + " +FLAGS.SILENT (\\Seen)");
}

// Only marks the messages; they stay in the mailbox until an expunge or closeMailbox, and
// undeleteUids can take the mark off until then.
bool ImapClient::deleteUids(const QList<qint64>& uids) {
    if (uids.isEmpty())
        return false;
    return command("UID STORE " + uidSet(uids) + " +FLAGS.SILENT (\\Deleted)");
}

bool ImapClient::undeleteUids(const QList<qint64>& uids) {
    if (uids.isEmpty())
        return false;
    return command("UID STORE " + uidSet(uids) + " -FLAGS.SILENT (\\Deleted)");
}

// On success, placed receives the server's UID mapping, or an empty one if the server gave none,
// so an empty mapping does not mean that nothing was copied. On failure it is left untouched.
bool ImapClient::copy(const QList<qint64>& uids, const QString& target, CopiedUids* placed) {
    if (uids.isEmpty())
        return false;
    const bool ok = command("UID COPY " + uidSet(uids) + ' ' + mailboxArgument(target));
    if (ok && placed)
        *placed = copied_.value_or(CopiedUids());
    return ok;
}

// Sends MOVE without checking that the server knows it; moveUids does the check.
bool ImapClient::move(const QList<qint64>& uids, const QString& target, CopiedUids* placed) {
    if (uids.isEmpty())
        return false;
    // The server tells where they went in an untagged OK before the EXPUNGE responses.
    const bool ok = command("UID MOVE " + uidSet(uids) + ' ' + mailboxArgument(target));
    if (ok && placed)
        *placed = copied_.value_or(CopiedUids());
    return ok;
}

bool ImapClient::storeUnseen(const QList<qint64>& uids) {
    if (uids.isEmpty())
        return false;
    return command("UID STORE " + uidSet(uids) + " -FLAGS.SILENT (\\Seen)");
}

// False can mean that MOVE is not supported or that it failed. In the first case the messages have
// not been touched.
bool ImapClient::moveUids(const QList<qint64>& uids, const QString& target) {
    return supports("MOVE") && move(uids, target);
}

bool ImapClient::expunge() {
    return command("EXPUNGE");
}

// Without UIDPLUS this falls back to a plain EXPUNGE, which also removes messages marked as
// deleted that are not in the list. Use expungeOnly where that must not happen.
bool ImapClient::expunge(const QList<qint64>& uids) {
    if (uids.isEmpty())
        return true;
    if (!supports("UIDPLUS"))
        return expunge();
    return command("UID EXPUNGE " + uidSet(uids));
}

bool ImapClient::expungeOnly(const QList<qint64>& uids) {
    if (uids.isEmpty())
        return true;
    if (supports("UIDPLUS"))
        return command("UID EXPUNGE " + uidSet(uids));
    // Without UIDPLUS, EXPUNGE takes every message marked \Deleted: only when no other client
    // has marked one.
    const auto deleted = searchUids("DELETED");
    if (!deleted)
        return false;
    for (qint64 uid : *deleted) {
        // With 4 and 7 to remove and 4, 7 and 9 marked, 9 belongs to someone else and nothing is
        // expunged.
        if (!uids.contains(uid))
            return fail(u"other messages of the folder are marked as deleted"_s, false);
    }
    return expunge();
}

// May send a CAPABILITY command, which clears the last error and any COPYUID or APPENDUID result,
// so read those first. It is asked once per log-in; if the command fails, the flag stays false and
// the next call asks again.
bool ImapClient::supports(const QByteArray& capability) {
    // Servers announce more once the user is logged in (Dovecot names UIDPLUS only then).
    if (!sessionCapabilities_ && loggedIn_)
        sessionCapabilities_ = command("CAPABILITY");
    return capabilities_.contains(capability);
}

// CLOSE also removes the messages marked \Deleted, without reporting them one by one. The
// selection is forgotten even if the command fails, so select again before further work.
bool ImapClient::closeMailbox() {
    const bool ok = command("CLOSE");
    selected_.clear();
    return ok;
}

std::optional<QStringList> ImapClient::list() {
    QStringList names;
    if (!command("LIST \"\" \"*\"", [&](const ImapResponse& r) {
            if (auto e = parseList(r))
                names.append(e->name);
        }))
        return std::nullopt;
    return names;
}

// With specialUse, the server is asked to list only mailboxes with a special-use attribute; this
// needs a server that knows the extended form of LIST.
std::optional<std::vector<ImapListEntry>> ImapClient::listEntries(bool specialUse) {
    std::vector<ImapListEntry> entries;
    if (!command(specialUse ? "LIST (SPECIAL-USE) \"\" \"*\"" : "LIST \"\" \"*\"",
                 [&](const ImapResponse& r) {
                     if (auto e = parseList(r))
                         entries.push_back(std::move(*e));
                 }))
        return std::nullopt;
    return entries;
}

// Worked out once per connection and then kept; attemptConnect discards it. The reference points
// into this object, so it does not outlive a reconnect.
const ImapNamespace& ImapClient::personalNamespace() {
    if (namespace_)
        return *namespace_;
    ImapNamespace ns;
    bool found = false;
    // Asked even when the capabilities do not list it (some servers announce them only
    // before log-in); a server without it answers BAD and the root's delimiter is used.
    command("NAMESPACE", [&](const ImapResponse& r) {
        if (auto parsed = parseNamespace(r)) {
            ns = *parsed;
            found = true;
        }
    });
    if (!found) {
        // Without NAMESPACE: no prefix, and the delimiter the server gives for its root.
        command("LIST \"\" \"\"", [&](const ImapResponse& r) {
            if (auto e = parseList(r))
                ns.delimiter = e->delimiter;
        });
    }
    // Reached when neither command gave a delimiter, even because both failed; the default is then
    // kept for the rest of the connection.
    if (ns.delimiter.isEmpty())
        ns.delimiter = "/";
    namespace_ = ns;
    return *namespace_;
}

// Turns a name with "/" between levels into the server's form. With delimiter "." and prefix
// "INBOX.", Work/2024 becomes INBOX.Work.2024. A name that already has the prefix does not get it
// twice, and INBOX itself, in any case, never gets it.
QString ImapClient::serverMailboxName(const QString& clientName) {
    const ImapNamespace& ns = personalNamespace();
    const QString delimiter = QString::fromLatin1(ns.delimiter);
    QString name = clientName;
    if (delimiter != u"/"_s)
        name.replace(u'/', delimiter);
    if (ns.prefix.isEmpty() || name.startsWith(ns.prefix) ||
        name.compare(u"INBOX"_s, Qt::CaseInsensitive) == 0)
        return name;
    return ns.prefix + name;
}

QString ImapClient::renamedMailboxName(const QString& current, const QString& newName) {
    if (newName.contains(u'/'))
        return serverMailboxName(newName);
    const QString delimiter = QString::fromLatin1(personalNamespace().delimiter);
    const qsizetype cut = current.lastIndexOf(delimiter);
    return cut > 0 ? current.left(cut + delimiter.size()) + newName : serverMailboxName(newName);
}

bool ImapClient::create(const QString& mailbox) {
    return command("CREATE " + mailboxArgument(mailbox));
}

// The attribute goes out unquoted, so it must be in protocol form, such as \Trash.
bool ImapClient::create(const QString& mailbox, const QByteArray& specialUse) {
    return command("CREATE " + mailboxArgument(mailbox) + " (USE (" + specialUse + "))");
}

bool ImapClient::remove(const QString& mailbox) {
    return command("DELETE " + mailboxArgument(mailbox));
}

// Both names must be in the server's form; renamedMailboxName yields a suitable target.
bool ImapClient::rename(const QString& from, const QString& to) {
    return command("RENAME " + mailboxArgument(from) + ' ' + mailboxArgument(to));
}

// The message travels as a literal, so its bytes need no quoting, and the server can refuse it on
// the announced size before it is sent. On success, placed is empty if the server did not tell the
// new UID.
bool ImapClient::append(const QString& mailbox, const QByteArray& message, AppendedUid* placed) {
    const bool ok =
        command(QList<Arg>{{"APPEND " + mailboxArgument(mailbox), false}, {message, true}});
    if (ok && placed)
        *placed = appended_.value_or(AppendedUid());
    return ok;
}

} // namespace qp::transport::imap
