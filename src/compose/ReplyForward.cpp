// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/ReplyForward.h"

#include "compose/MessageBuilders.h"
#include "compose/MimeAssembly.h"
#include "compose/ReceivedDecryption.h"
#include "keys/KeysContext.h"
#include "mime/BodyKinds.h"
#include "mime/EncodedWords.h"

#include <QLocale>

namespace qp::compose {

using namespace Qt::Literals::StringLiterals;

// Builds the contents of replies and forwards from a received message, on top of a set of small
// text conversions. For a reply, buildReply finds the receiving account and its signature, then
// sets the attribution line and the quoted text below it, as plain text or HTML. For a forward,
// forwardTexts sorts the source into a plain and an HTML body, and plainForward or the encryption
// functions turn these into messages. buildForward makes one message for a key already chosen,
// while buildForwardCopies lets planEncryption decide first and then makes the copies and the
// readable one for Sent. The bodies travel as lists of lines and are joined with CR LF when
// plainForward makes the parts.
QString htmlToText(const QString& html) {
    QString t = html;
    t.replace(u"</p>"_s, u"</p> "_s)
        .replace(u"<br/>"_s, u"<br/> "_s)
        .replace(u"<br>"_s, u"<br> "_s);
    // Text that already has CR LF breaks gets blanks for its markers, so lines don't break twice;
    // only text without them gets new breaks. Both fillers are two characters, which keeps the
    // replacements below as long as "<p>" and "<br>".
    const QString pair = t.contains(u"\r\n"_s) ? u"  "_s : u"\r\n"_s;
    // Overwrite in place: the text keeps its length while the markers become breaks.
    const auto overwrite = [&t](const QString& marker, const QString& with) {
        qsizetype at;
        // The search uses a lower-case copy, so "<BR>" is found too. The loop ends because the
        // replacement holds no marker.
        while ((at = t.toLower().indexOf(marker)) >= 0)
            t.replace(at, marker.size(), with);
    };
    // "a<br>b" is "a<br> b" by now; its marker becomes two blanks and CR LF, and the trimming at
    // the end leaves "a", CR LF, " b".
    overwrite(u"<p>"_s, u' ' + pair);
    overwrite(u"<br>"_s, u"  "_s + pair);
    // Tags: a "<" followed by a ">" with everything between; a lone ">" stays.
    qsizetype from = 0;
    while (true) {
        const qsizetype open = t.indexOf(u'<', from);
        if (open < 0)
            break;
        // An opening "<" that is never closed ends the loop, so the text after it is kept.
        const qsizetype close = t.indexOf(u'>', open);
        if (close < 0)
            break;
        t.remove(open, close - open + 1);
        // The next search starts where the tag was, as the following text has moved up to that
        // place.
        from = open;
    }
    // Entities are decoded after the tags are gone, so "&lt;b&gt;" stays as the visible text
    // "<b>". "&amp;" comes last: "&amp;lt;" must end as "&lt;", not as "<".
    t.replace(u"&quot;"_s, u"\""_s)
        .replace(u"&apos;"_s, u"'"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&lt;"_s, u"<"_s)
        .replace(u"&amp;"_s, u"&"_s);
    // Each pass takes one blank from in front of a CR, so up to four trailing blanks per line go,
    // enough for the two that a "<br>" brings.
    for (int i = 0; i < 4; ++i)
        t.replace(u" \r"_s, u"\r"_s);
    return t;
}

QString signatureAsText(const QString& signature) {
    return signature.contains(u'<') || signature.contains(u'>') ? htmlToText(signature) : signature;
}

QString signatureAsHtml(const QString& signature) {
    // Both brackets are needed to count as markup here, so a signature such as "a -> b" is still
    // handled as text, while signatureAsText converts on either one.
    if (signature.contains(u'<') && signature.contains(u'>'))
        return signature;
    QString normal = signature;
    normal.replace(u"\r\n"_s, u"\n"_s);
    const QStringList lines = normal.split(u'\n');
    // A single line is returned as it came, without a line end. Two lines "A" and "B" give
    // "A<br>", CR LF, "B", CR LF.
    if (lines.size() <= 1)
        return signature;
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i)
        out += lines[i] + (i + 1 < lines.size() ? u"<br>"_s : QString()) + u"\r\n"_s;
    return out;
}

QString bodyContent(const QString& html) {
    const qsizetype body = html.indexOf(u"<body"_s);
    if (body < 0)
        return html;
    const qsizetype close = html.indexOf(u'>', body);
    // The ">" must come within 1000 characters of the "<" of the body tag; otherwise the whole
    // text is returned, as when there is no body tag.
    if (close < 0 || close > body + 5 + 995)
        return html;
    QString inner = html.mid(close + 1);
    const qsizetype end = inner.indexOf(u"</body"_s);
    // Without a closing tag, everything after the opening one is the content.
    if (end >= 0)
        inner.truncate(end);
    return inner;
}

QString replyQuoting(const QString& text) {
    QString wrapped;
    wrapped.reserve(text.size() + text.size() / 40);
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Existing line ends are copied and restart the count, so short lines keep their breaks.
        if (c == u'\r' || c == u'\n') {
            wrapped += c;
            count = 0;
            continue;
        }
        ++count;
        if (count <= 80) {
            wrapped += c;
            continue;
        }
        // Past 80 characters: the line ends at this blank, or after the rest of this word.
        if (c == u' ') {
            wrapped += u"\r\n"_s;
        } else {
            // With 76 characters, a blank and then "hello world", the 81st character is the second
            // "l" of "hello": "lo" is still copied, and the line ends after 82 characters. Words
            // are never split, so a long one makes a longer line.
            qsizetype j = i;
            while (j < text.size() && text[j] != u' ' && text[j] != u'\r' && text[j] != u'\n')
                wrapped += text[j++];
            if (j < text.size()) {
                wrapped += u"\r\n"_s;
                if (text[j] == u'\r')
                    ++j; // the character after a CR goes with it
            }
            // The loop's own increment then steps over the delimiter, which the new line end has
            // replaced.
            i = j;
        }
        count = 0;
    }
    QString normal = wrapped;
    // CR LF is reduced first; otherwise its CR would become a second line break.
    normal.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    QString out;
    // Blank lines get no "  > ". Text that ends in a line break yields one more empty line, since
    // split returns the empty piece after it.
    for (const QString& line : normal.split(u'\n'))
        out += (line.trimmed().isEmpty() ? line : u"  > "_s + line) + u"\r\n"_s;
    return out;
}

QString escapeAngles(const QString& text) {
    QString t = text;
    return t.replace(u'<', u"&lt;"_s).replace(u'>', u"&gt;"_s);
}

QString reducedAddress(const QString& recipients) {
    QString t = recipients.toLower();
    const qsizetype open = t.indexOf(u'<');
    if (open >= 0) {
        t = t.mid(open + 1).trimmed();
        const qsizetype close = t.indexOf(u'>');
        if (close >= 0)
            t.truncate(close);
    }
    return t.trimmed();
}

int accountOfRecipients(const keys::KeysContext& ctx, const QString& recipients) {
    if (recipients.trimmed().isEmpty())
        return -1;
    QStringList pieces = reducedAddress(recipients.trimmed()).split(u',');
    for (QString& p : pieces) {
        p = p.trimmed();
        // One piece without "@" rejects the whole list, even if another piece is an account's
        // address.
        if (!p.contains(u'@'))
            return -1;
    }
    // Accounts are the outer loop, so with several matches the first account wins, not the first
    // recipient. The result is an index into ctx.accounts.
    for (size_t i = 0; i < ctx.accounts.size(); ++i) {
        for (const QString& p : pieces) {
            if (ctx.accounts[i].UserEmail.compare(p, Qt::CaseInsensitive) == 0)
                return int(i);
        }
    }
    return -1;
}

QString accountSignature(const keys::KeysContext& ctx, const QString& address) {
    for (const config::Account& a : ctx.accounts) {
        if (a.UserEmail.compare(address, Qt::CaseInsensitive) == 0 && !a.signature.isEmpty())
            return a.signature;
    }
    return {};
}

QString decodedSender(const QString& from) {
    const QString decoded = mime::decodeEncodedWords(from);
    // An encoded word that is still there after decoding would be unreadable, so only the
    // bracketed address is used; without brackets the text stays as it is.
    if (!decoded.contains(u"=?UTF"_s))
        return decoded;
    const qsizetype open = decoded.indexOf(u'<');
    const qsizetype close = decoded.indexOf(u'>', open);
    return open >= 0 && close > open ? decoded.mid(open + 1, close - open - 1) : decoded;
}

QString attributionLine(const QDateTime& date, const QString& from) {
    const QLocale locale;
    QString when = locale.toString(date.date(), QLocale::ShortFormat);
    if (date.time() != QTime(0, 0))
        when += u' ' + locale.toString(date.time(), QLocale::LongFormat);
    return u"On "_s + when + u' ' + from + u" wrote:"_s;
}

ReplyContent buildReply(const keys::KeysContext& ctx, const MailMessage& message,
                        const QString& quoteSource, const QStringList& htmlBody, bool plain) {
    ReplyContent r;
    const QString recipients = MailMessage::joinRecipients(message.to());
    const QString signature = accountSignature(ctx, reducedAddress(recipients));
    const QString attribution = attributionLine(message.date(), message.from());
    r.to = decodedSender(message.from());
    r.subject = u"Re: "_s + message.subject();
    r.account = accountOfRecipients(ctx, recipients);
    // A message without an HTML body is answered in plain text even when the caller asked for
    // HTML.
    r.plain = plain || htmlBody.isEmpty();
    if (r.plain) {
        const QString sig = signatureAsText(signature);
        r.document = u"\r\n\r\n"_s + (sig.isEmpty() ? QString() : sig + u"\r\n\r\n"_s) +
                     attribution + u"\r\n\r\n"_s + replyQuoting(quoteSource);
    } else {
        const QString sig = signatureAsHtml(signature);
        // The line's names and addresses are text, not markup.
        const QString framed =
            u"<hr size=1><br>"_s + attribution.toHtmlEscaped() + u"<br><hr size=1>"_s;
        // bodyContent strips the quoted document's own frame, so that its content can sit inside
        // this one.
        r.document = u"<p>&nbsp;</p><p>&nbsp;<p/>"_s +
                     (sig.isEmpty() ? QString() : sig + u"<p>&nbsp;<p>"_s) + framed +
                     u"<p>&nbsp;<p>"_s + bodyContent(htmlBody.join(u"\r\n"_s));
    }
    return r;
}

namespace {

QString forwardDate(const QDateTime& date) {
    return QLocale().toString(date, u"dd MMM yyyy hh:mm:ss"_s);
}

// The value goes in as markup, so the caller must have escaped it.
QString headerRow(const QString& label, const QString& value) {
    return u"<tr><td><b>"_s + label + u"</b></td><td>"_s + value + u"</td></tr>"_s;
}

} // namespace

namespace {

// The forward's texts: the account as sender, the "Fwd: " subject and the two bodies with the
// "Forwarded Message" block in front of each.
struct ForwardTexts {
    QString sender;
    QString subject;
    QStringList plainBody;
    QStringList htmlBody;
};

// Splitting an empty text gives a list with one empty string, so testing the list's size would not
// do. A line with a single blank already counts as content.
bool isEmptyBody(const QStringList& l) {
    return l.join(QString()).isEmpty();
}

ForwardTexts forwardTexts(const config::Account& account, const MailMessage& source) {
    ForwardTexts t;
    t.sender = account.UserName + u" <"_s + account.UserEmail + u'>';
    t.subject = u"Fwd: "_s + source.subject();
    QStringList& plainBody = t.plainBody;
    QStringList& htmlBody = t.htmlBody;
    const QList<mime::MessagePart> parts = source.parts();
    if (parts.isEmpty()) {
        plainBody = source.bodyLines();
    } else {
        for (const mime::MessagePart& part : parts) {
            if (part.kind != mime::MessagePart::Kind::Text)
                continue;
            QString text = part.text;
            text.replace(u"\r\n"_s, u"\n"_s);
            // Any text type other than text/plain lands in the HTML body for now; the checks below
            // go by the content.
            if (part.contentType.compare(u"text/plain"_s, Qt::CaseInsensitive) == 0)
                plainBody = text.split(u'\n');
            else
                htmlBody = text.split(u'\n');
        }
    }
    // A lone body moves to the list its content belongs to: HTML sent as plain text goes to
    // htmlBody, and text labelled as HTML but without markup goes to plainBody.
    if (isEmptyBody(htmlBody) && mime::looksLikeHtml(plainBody)) {
        htmlBody = plainBody;
        plainBody.clear();
    } else if (isEmptyBody(plainBody) && !isEmptyBody(htmlBody) && !mime::looksLikeHtml(htmlBody)) {
        plainBody = htmlBody;
        htmlBody.clear();
    }
    // Only reached with a real HTML body beside it, since a lone one was moved above; a plain
    // alternative full of tags is dropped.
    if (!isEmptyBody(plainBody) && mime::looksLikeHtml(plainBody))
        plainBody.clear();

    const QString from = decodedSender(source.from());
    const QString to = MailMessage::joinRecipients(source.to());
    const QString date = forwardDate(source.date());
    // The block goes only in front of a body that exists. Added to an empty one, it would make
    // plainForward see a second body and send an alternative without the message text.
    if (!isEmptyBody(plainBody)) {
        plainBody = QStringList{u"-------- Forwarded Message --------"_s,
                                u"Subject: "_s + source.subject(),
                                u"Date: "_s + date,
                                u"From: "_s + from,
                                u"To: "_s + to,
                                QString()} +
                    plainBody;
    }
    if (!isEmptyBody(htmlBody)) {
        // Every value is text: escaped whole, so no name or subject becomes markup.
        htmlBody = QStringList{u"<table>"_s,
                               u"<tr><td colspan=2 align=center><b><u>Forwarded "
                               "Message</u></b></td><tr>"_s,
                               headerRow(u"Subject: "_s, source.subject().toHtmlEscaped()),
                               headerRow(u"Date: "_s, date.toHtmlEscaped()),
                               headerRow(u"From: "_s, from.toHtmlEscaped()),
                               headerRow(u"To: "_s, to.toHtmlEscaped()),
                               u"</table><p>"_s} +
                   htmlBody;
    }
    return t;
}

EditorFields encryptedForwardFields(const ForwardTexts& t, const QString& destination) {
    EditorFields fields;
    fields.accountEntry = t.sender;
    fields.to = destination;
    fields.subject = t.subject;
    return fields;
}

// The texts are taken by value because plainBody may be filled in here, while the caller goes on
// using its own.
bool plainForward(const MailMessage& source, ForwardTexts t, const QString& destination,
                  MailMessage& out) {
    QStringList& plainBody = t.plainBody;
    const QStringList& htmlBody = t.htmlBody;
    // A source that arrived encrypted with only an HTML body gets a plain alternative derived from
    // it. The cut starts at the body tag itself, which signatureAsText then removes with the other
    // tags.
    if (source.hasHeader(QString::fromUtf16(kHeaderEncryption)) && !isEmptyBody(htmlBody) &&
        isEmptyBody(plainBody)) {
        QString joined = htmlBody.join(u"\r\n"_s);
        const qsizetype body = joined.indexOf(u"<body"_s);
        if (body >= 0) {
            joined = joined.mid(body);
            const qsizetype end = joined.indexOf(u"</body"_s);
            if (end >= 0)
                joined.truncate(end);
        }
        plainBody = signatureAsText(joined).replace(u"\r\n"_s, u"\n"_s).split(u'\n');
    }

    const QList<mime::MessagePart> parts = source.parts();
    QList<QByteArray> attachments;
    // Walking from the last part to the first puts the attachments in the reverse of the source's
    // order.
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        if (parts[i].kind == mime::MessagePart::Kind::Attachment)
            attachments.append(assembly::attachmentPart(parts[i].fileName, parts[i].data));
    }
    const bool hasPlain = !isEmptyBody(plainBody);
    const bool hasHtml = !isEmptyBody(htmlBody);
    const QString plainText = plainBody.join(u"\r\n"_s);
    const QString htmlText = htmlBody.join(u"\r\n"_s);
    QByteArray body;
    // In multipart/alternative the preferred form stands last, so HTML follows plain text. With
    // neither body, an empty text/plain part is still made.
    if (hasPlain && hasHtml)
        body = assembly::multipart(u"alternative"_s,
                                   {assembly::textPart(u"text/plain"_s, u"UTF-8"_s, plainText),
                                    assembly::textPart(u"text/html"_s, u"UTF-8"_s, htmlText)});
    else if (hasHtml)
        body = assembly::textPart(u"text/html"_s, u"UTF-8"_s, htmlText);
    else
        body = assembly::textPart(u"text/plain"_s, u"UTF-8"_s, plainText);
    if (!attachments.isEmpty()) {
        // The text, itself perhaps an alternative, must be the first part of the mixed message,
        // ahead of the attachments.
        attachments.prepend(body);
        body = assembly::multipart(u"mixed"_s, attachments);
    }
    QByteArray head = outgoingHeaders(t.sender, destination, {}, t.subject);
    out.clear();
    if (!out.loadFromBytes(head + body))
        return false;
    out.setHeader(u"Sender"_s, t.sender);
    return true;
}

} // namespace

bool buildForward(keys::KeysContext& ctx, EncryptionDialogs& dialogs, const MailMessage& source,
                  const ForwardRequest& request, MailMessage& out) {
    if (request.account < 0 || request.account >= int(ctx.accounts.size()))
        return false;
    const ForwardTexts t = forwardTexts(ctx.accounts[size_t(request.account)], source);
    // The encryption functions take the HTML lines before the plain ones. Both are QStringList, so
    // a swap would compile unnoticed.
    if (!request.keyFile.isEmpty())
        return buildEncryptedForward(ctx, dialogs, encryptedForwardFields(t, request.destination),
                                     t.sender, source, request.keyFile, t.htmlBody, t.plainBody,
                                     out);
    return plainForward(source, t, request.destination, out);
}

bool buildForwardCopies(keys::KeysContext& ctx, EncryptionDialogs& dialogs,
                        const MailMessage& source, int account, const QString& destination,
                        QList<OutgoingCopy>& copies, MailMessage& readable,
                        EncryptionPlan* planOut) {
    // A failure while encrypting can leave earlier copies in the list, so it is valid only when
    // the result is true.
    copies.clear();
    if (account < 0 || account >= int(ctx.accounts.size()))
        return false;
    const EncryptionPlan plan =
        planEncryption(ctx, recipientStatuses(ctx, destination),
                       source.hasHeader(QString::fromUtf16(kHeaderEncryption)));
    // Handed out before the check below, so the caller sees the decision even when nothing is
    // sent.
    if (planOut)
        *planOut = plan;
    if (!plan.proceed)
        return false;
    const ForwardTexts t = forwardTexts(ctx.accounts[size_t(account)], source);
    if (plan.encrypts()) {
        // The draft is prepared once, with the dialogs, and then encrypted for each key, so the
        // number of recipients does not multiply the questions. Two recipients with keys and two
        // without give three copies: two encrypted and one shared.
        EncryptedDraft draft;
        if (!prepareEncryptedForward(ctx, dialogs, encryptedForwardFields(t, destination), t.sender,
                                     source, t.htmlBody, t.plainBody, draft))
            return false;
        for (const EncryptionPlan::Copy& c : plan.encrypted) {
            OutgoingCopy copy;
            if (!encryptDraft(ctx, draft, c.keyFile, copy.message))
                return false;
            copy.envelope = {c.address};
            copy.keyFile = c.keyFile;
            copies.append(std::move(copy));
        }
    }
    // Built even when nobody gets a plain copy, because Sent keeps it.
    if (!plainForward(source, t, destination, readable))
        return false;
    if (!plan.plain.isEmpty()) {
        OutgoingCopy copy;
        // The copy must be taken before the headers below are set on readable; they are for the
        // local Sent copy and must not go out.
        copy.message = readable;
        copy.envelope = plan.plain;
        copies.append(std::move(copy));
    }
    if (plan.encrypts())
        readable.setHeader(QString::fromUtf16(kHeaderEncryption),
                           QString::fromUtf16(kLocalHeaderValue));
    readable.setHeader(QString::fromUtf16(kDeliveryHeader), plan.deliveryRecord());
    // False when every recipient was left out.
    return !copies.isEmpty();
}

} // namespace qp::compose
