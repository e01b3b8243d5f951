// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/MessageBody.h"

#include <QLocale>

#include <algorithm>
#include <utility>
#include <vector>

#include "keys/KeysContext.h"
#include "resources/MessageStrings.h"

#include <QFileInfo>
#include <QLocale>

namespace qp::display {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

namespace {

// Turns a parsed message into what the viewer shows, and answers the questions asked around it.
// fillBodyLists sorts the parts into plain text, HTML and attachments; plainTextToHtml,
// getimagestext, limitNesting and sourceToHtml make or adjust the markup. findCidPart leads from
// an image address back to its part. imagesAllowed, allowImages and disallowImages share the allow
// list in the context, and must bring an entry to the same form for a lookup to succeed.
const QString kCrLf = u"\r\n"_s;

// ".gif" and the like, lower case; empty when the name has no extension.
QString lowerExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || fileName.indexOf(u'/', dot) >= 0 || fileName.indexOf(u'\\', dot) >= 0)
        return {};
    return fileName.mid(dot).toLower();
}

} // namespace

QStringList plainTextToHtml(const QStringList& lines) {
    // Plain text is text: every character is escaped, so markup in a text part (a fake header
    // table, an image) shows as written. The only link is the one the client finds itself.
    QStringList out;
    out.reserve(lines.size() + 1);
    // Both counters add one per line for its line break, so the limit holds for the text as a
    // whole: the lines "ab" and "c" make a total of 5.
    qsizetype shown = 0;
    qsizetype total = 0;
    for (const QString& line : lines)
        total += line.size() + 1;
    for (const QString& whole : lines) {
        // Reached when the limit fell at the end of a line; a line cut in the middle is handled at
        // the bottom of the loop. Either way the notice is added once.
        if (shown >= kMaxShownText) {
            out.append(wholeTextNotice(total, u"plain"_s));
            break;
        }
        const QString text = whole.left(kMaxShownText - shown);
        shown += text.size() + 1;
        QString line;
        // One link per line: from the first "http:" up to white space, a quote or an angle
        // bracket.
        const qsizetype start = text.indexOf(u"http:"_s);
        if (start >= 0) {
            qsizetype end = start;
            while (end < text.size() && !text[end].isSpace() && text[end] != u'"' &&
                   text[end] != u'<' && text[end] != u'>')
                ++end;
            // The pieces are escaped one by one, because the positions were found in the raw text
            // and would not fit the escaped one.
            const QString link = text.mid(start, end - start).toHtmlEscaped();
            line = text.left(start).toHtmlEscaped() + u"<a href=\""_s + link + u"\">"_s + link +
                   u"</a>"_s + text.mid(end).toHtmlEscaped();
        } else {
            line = text.toHtmlEscaped();
        }
        out.append(line + u"<br>"_s);
        if (text.size() < whole.size()) {
            out.append(wholeTextNotice(total, u"plain"_s));
            break;
        }
    }
    // Escaped text cannot contain "<a href", so this finds only a link made above.
    if (!out.isEmpty() && out.first().contains(u"<a href"_s))
        out.prepend(u"<p>"_s);
    return out;
}

// Gives 1 for plain text and 2 for HTML. The preference counts only when both bodies exist; with
// neither, the result is 2.
int initialViewKind(const QStringList& plain, const QStringList& html, int plainOrHTML) {
    if (!plain.isEmpty() && !html.isEmpty())
        return plainOrHTML == 1 ? 1 : 2;
    return plain.isEmpty() ? 2 : 1;
}

DisplayContent fillBodyLists(const MailMessage& message, int plainOrHTML) {
    DisplayContent c;
    // Maps a position in attachments to an index in parts, -1 where unused. With two text parts
    // followed by a.png, attachments[0] is "a.png" and ata[0] is 2.
    c.ata = QList<int>(100, -1);
    QList<MessagePart> parts = message.parts();
    if (parts.isEmpty()) {
        c.plain = message.bodyLines();
    } else {
        bool anyText = false;
        int firstUnnamed = -1;
        for (int i = 0; i < parts.size(); ++i) {
            MessagePart& p = parts[i];
            if (p.kind == MessagePart::Kind::Text) {
                anyText = true;
                // Taken out of the part: the lists hold the text, and a text of megabytes is
                // held once.
                QString text = std::exchange(p.text, QString());
                // Any other text type is treated as HTML.
                const bool plain = p.contentType.compare(u"text/plain"_s, Qt::CaseInsensitive) == 0;
                // Before the split, so the lines never hold the megabytes.
                if (!plain)
                    setInlineDataAside(text, c.inlineData);
                QStringList lines = text.split(u'\n');
                for (QString& l : lines) {
                    if (l.endsWith(u'\r'))
                        l.chop(1);
                }
                QStringList& target = plain ? c.plain : c.html;
                // A later part replaces an earlier one, but an empty trailer (some mailers add
                // one after the attachments) must not wipe out the body.
                if (target.isEmpty() ||
                    std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return !ch.isSpace(); }))
                    target = std::move(lines);
            } else if (p.fileName == kEncryptedBodyName) {
                c.encrypted = true;
            } else if (!p.fileName.isEmpty()) {
                // Names beyond the hundredth are still listed, but get no entry in the map.
                if (c.attachments.size() < c.ata.size())
                    c.ata[c.attachments.size()] = i;
                c.attachments.append(p.fileName);
            } else if (firstUnnamed < 0) {
                firstUnnamed = i;
            }
        }
        // A message without a text part shows its first part that is neither text nor named, read
        // as UTF-8.
        if (!anyText && firstUnnamed >= 0)
            c.plain = QString::fromUtf8(parts[firstUnnamed].data).split(u'\n');
    }
    // The notice replaces any readable text found beside the encrypted body.
    if (c.encrypted) {
        c.html.clear();
        c.plain = QStringList{loadMessage(resources::MsgNotDecryptedAutomatically) +
                              loadMessage(resources::MsgVerifyKeysLinked) +
                              loadMessage(resources::MsgUseDecryptCommand)};
    }
    mime::normaliseBodies(c.plain, c.html);
    c.kind = initialViewKind(c.plain, c.html, plainOrHTML);
    // A second pass, over the finished lines. It appends to the same list, so the numbers given
    // out in the first pass stay valid.
    setInlineDataAside(c.html, c.inlineData);
    // No part was removed or moved, so the indexes in ata fit this list; only the texts were taken
    // out.
    c.parts = std::move(parts);
    return c;
}

// Replaces each long quoted "data:" address it takes out by a short one ending in its index in
// `aside`: with two entries there already, the next address ends in 2. The quotes stay in the
// text.
void setInlineDataAside(QString& text, QList<QByteArray>& aside) {
    constexpr qsizetype kLongAddress = 8 * 1024;
    if (text.size() < kLongAddress || !text.contains(u"data:"_s, Qt::CaseInsensitive))
        return;
    QString shorter;
    qsizetype copied = 0;
    // The test ends the loop when nothing is found (-1) and keeps text[at - 1] within the string.
    for (qsizetype at = text.indexOf(u"data:"_s, 0, Qt::CaseInsensitive); at > 0;
         at = text.indexOf(u"data:"_s, at + 5, Qt::CaseInsensitive)) {
        const QChar quote = text[at - 1];
        if (quote != u'"' && quote != u'\'')
            continue;
        const qsizetype end = text.indexOf(quote, at);
        // Without a closing quote the end is unknown, and a short address is not worth moving.
        if (end < 0 || end - at < kLongAddress)
            continue;
        shorter += QStringView(text).mid(copied, at - copied);
        shorter += QStringView(kInlineDataScheme);
        // Read before the append, so the size is the index of the new entry.
        shorter += QString::number(aside.size());
        aside.append(QStringView(text).mid(at, end - at).toLatin1());
        // The next copy starts at the closing quote, which therefore stays.
        copied = end;
        at = end;
    }
    if (copied == 0)
        return;
    shorter += QStringView(text).mid(copied);
    text = std::move(shorter);
}

// Each line is searched alone, so an address broken across lines is not found here; that is why
// fillBodyLists also works on the unsplit text.
void setInlineDataAside(QStringList& lines, QList<QByteArray>& aside) {
    for (QString& line : lines)
        setInlineDataAside(line, aside);
}

bool isImageFileName(const QString& fileName) {
    const QString ext = lowerExtension(fileName);
    // The empty extension is ruled out first, since every string contains it.
    return !ext.isEmpty() && u".gif.png.jpg.jpeg.bmp"_s.contains(ext);
}

// The dots on both sides make the match a whole one: ".EXE." is in the list, ".EX." is not. Only
// the last extension counts, so "a.jpg.exe" is executable.
bool isExecutableFileName(const QString& fileName) {
    static const QString kinds =
        u".COM.EXE.BAT.CMD.VB.VBS.VBE.JS.JSE.WSF.WSH.MSC.SCR.CPL.GADGET.LNK.MSI.MSP.REG.RGS.SCT.SHS.WS.WSF.JAR.PIF."_s;
    // A name without an extension searches "." alone, which is always found.
    return kinds.contains(lowerExtension(QFileInfo(fileName).fileName()).toUpper() + u'.');
}

QString safeAttachmentFileName(const QString& fileName) {
    QString name = fileName;
    // Either separator ends a folder name, whatever the platform: "..\x\a.txt" becomes "a.txt".
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString clean;
    for (QChar ch : std::as_const(name)) {
        // Control characters go, and the colon, which on Windows separates a drive or a stream
        // name.
        if (ch.unicode() >= 0x20 && ch != u':' && ch.unicode() != 0x7f)
            clean += ch;
    }
    clean = clean.trimmed();
    // No hidden file, and no "." or "..": those end up empty and become "attachment".
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    static const QStringList devices = {u"CON"_s,  u"PRN"_s,  u"AUX"_s,  u"NUL"_s,
                                        u"COM1"_s, u"COM2"_s, u"COM3"_s, u"COM4"_s,
                                        u"LPT1"_s, u"LPT2"_s, u"LPT3"_s};
    // Windows reserves device names with an extension too, so "con.txt" becomes
    // "attachment_con.txt".
    if (clean.isEmpty() || devices.contains(clean.section(u'.', 0, 0).toUpper()))
        return u"attachment"_s + (clean.isEmpty() ? QString() : u'_' + clean);
    return clean;
}

int findCidPart(const QList<MessagePart>& parts, const QString& source) {
    const qsizetype at = source.indexOf(u"cid:"_s, 0, Qt::CaseInsensitive);
    if (at < 0)
        return -1;
    QString name = source.mid(at + 4);
    // What follows the "@" is dropped: "cid:logo.png@01" looks for "logo.png".
    name = name.left(name.indexOf(u'@') < 0 ? name.size() : name.indexOf(u'@'));
    // File names go first over all parts, so an exact name wins over a content id that merely
    // contains it, even one in an earlier part.
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i].kind == MessagePart::Kind::Attachment &&
            parts[i].fileName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    for (int i = 0; i < parts.size(); ++i) {
        // An empty name is excluded because every content id contains it.
        if (parts[i].kind == MessagePart::Kind::Attachment && !name.isEmpty() &&
            parts[i].contentId.contains(name))
            return i;
    }
    return -1;
}

// With duplicate names the first attachment is returned.
int findAttachment(const QList<MessagePart>& parts, const QString& fileName) {
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i].kind == MessagePart::Kind::Attachment &&
            parts[i].fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString getimagestext(const QStringList& lines, const QList<MessagePart>& parts,
                      bool appendImages) {
    QString text = lines.join(kCrLf);
    // A page that refers to even one image by "cid:" places its images itself, so none are
    // appended.
    if (!appendImages || text.contains(u"cid:"_s))
        return text;
    for (const MessagePart& p : parts) {
        if (p.kind != MessagePart::Kind::Attachment || p.fileName.isEmpty() ||
            !isImageFileName(p.fileName))
            continue;
        // The name comes from the message: escaped so it cannot add markup to the page.
        const QString name = p.fileName.toHtmlEscaped();
        // The file name serves as the content id; findCidPart tries file names first.
        text += kCrLf + u"<img src=\"cid:"_s + name + u"\"><br>"_s + name + u"<p>"_s;
    }
    return text;
}

QString senderAddress(const QString& from) {
    QString address = from;
    const qsizetype open = address.indexOf(u'<');
    const qsizetype close = address.indexOf(u'>', open + 1);
    if (open >= 0 && close > open)
        address = address.mid(open + 1, close - open - 1);
    return address.toLower().trimmed();
}

// The "@" is kept, so the entry "@x.org" stands for a whole domain.
QString senderDomainEntry(const QString& address) {
    const qsizetype at = address.indexOf(u'@');
    return at < 0 ? QString() : address.mid(at);
}

bool imagesAllowed(const keys::KeysContext& ctx, const QString& messageFile, const QString& from) {
    if (ctx.options.verImages)
        return true;
    const QStringList& list = ctx.lists.imageAllowList.lines;
    const QString address = senderAddress(from);
    const QString domain = senderDomainEntry(address);
    // Only the name counts, so a message stays allowed in another folder.
    const QString file = QFileInfo(messageFile).fileName().toLower();
    // The tests for empty keep a blank line in the list from allowing everything that lacks a
    // value. Matches are exact, hence the lower case on this side.
    return (!file.isEmpty() && list.contains(file)) ||
           (!address.isEmpty() && list.contains(address)) ||
           (!domain.isEmpty() && list.contains(domain));
}

void allowImages(keys::KeysContext& ctx, const QString& entry) {
    // Brought to the form imagesAllowed looks up: lower case, and a path cut to its file name. An
    // address without a slash keeps its text.
    const QString e = QFileInfo(entry.trimmed()).fileName().toLower().trimmed();
    if (e.isEmpty() || ctx.lists.imageAllowList.lines.contains(e))
        return;
    ctx.lists.imageAllowList.add(e);
}

void disallowImages(keys::KeysContext& ctx, const QString& entry) {
    const QString e = QFileInfo(entry.trimmed()).fileName().toLower().trimmed();
    auto& list = ctx.lists.imageAllowList;
    const qsizetype i = list.lines.indexOf(e);
    if (i >= 0) {
        list.lines.removeAt(i);
        // The lines were edited directly, so the flag is set by hand.
        list.changed = true;
    }
}

namespace {

// Elements that nest and are always closed by their senders; optional end tags (p, li, td)
// would otherwise count as ever deeper nesting.
bool isCountedContainer(QStringView name) {
    static const QStringList names = {
        u"div"_s,     u"span"_s,   u"blockquote"_s, u"table"_s, u"tbody"_s,  u"ul"_s,
        u"ol"_s,      u"dl"_s,     u"font"_s,       u"b"_s,     u"i"_s,      u"u"_s,
        u"em"_s,      u"strong"_s, u"small"_s,      u"big"_s,   u"center"_s, u"section"_s,
        u"article"_s, u"sub"_s,    u"sup"_s,        u"s"_s,     u"a"_s};
    for (const QString& n : names) {
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringView tagName(QStringView tag) {
    // Anything but a letter, digit or hyphen ends the name, so a comment or doctype gives an empty
    // one and limitNesting passes it on.
    qsizetype i = tag.startsWith(u"</") ? 2 : 1;
    const qsizetype start = i;
    while (i < tag.size() && (tag[i].isLetterOrNumber() || tag[i] == u'-'))
        ++i;
    return tag.mid(start, i - start);
}

} // namespace

// Drops the tags of containers nested deeper than maxDepth but keeps their text. With maxDepth 2,
// "<div><b><i>x</i></b></div>" becomes "<div><b>x</b></div>": depth is already 2 at "<i>", so that
// tag and its end tag go.
QString limitNesting(const QString& html, int maxDepth) {
    // Cheap first look: only pages with that many container tags at all are walked.
    if (html.count(u'<') < 2 * maxDepth)
        return html;
    QString out;
    out.reserve(html.size());
    // Dropped elements are recorded as well, so that their end tags can be recognised and dropped
    // too.
    std::vector<std::pair<QString, bool>> open; // name (lower case), kept
    int depth = 0;
    qsizetype at = 0;
    while (at < html.size()) {
        const qsizetype lt = html.indexOf(u'<', at);
        if (lt < 0)
            break;
        const qsizetype gt = html.indexOf(u'>', lt);
        // An unfinished tag is copied with the rest after the loop.
        if (gt < 0)
            break;
        out += QStringView(html).mid(at, lt - at);
        const QStringView tag = QStringView(html).mid(lt, gt - lt + 1);
        const QStringView name = tagName(tag);
        at = gt + 1;
        if (name.isEmpty() || !isCountedContainer(name) || tag.endsWith(u"/>")) {
            out += tag;
            continue;
        }
        const QString lower = name.toString().toLower();
        if (tag.startsWith(u"</")) {
            // Close the innermost open element of that name, and what was left open inside it.
            auto it = std::find_if(open.rbegin(), open.rend(),
                                   [&](const auto& e) { return e.first == lower; });
            // An end tag that matches nothing open changes no depth and is passed on.
            if (it == open.rend()) {
                out += tag;
                continue;
            }
            // Read now, because the erase below invalidates the iterator.
            const bool kept = it->second;
            // Only elements whose tags were written had added to the depth. A "</div>" closing an
            // open div, b and i takes off all three.
            for (auto drop = open.rbegin(); drop != it + 1; ++drop)
                depth -= drop->second ? 1 : 0;
            // base() points one past the element, so std::prev is needed to erase the element
            // itself as well.
            open.erase(std::prev(it.base()), open.end());
            if (kept)
                out += tag;
            continue;
        }
        const bool keep = depth < maxDepth;
        open.emplace_back(lower, keep);
        if (keep) {
            ++depth;
            out += tag;
        }
    }
    out += QStringView(html).mid(at);
    return out;
}

// `which` goes into the link unescaped and says which text to open; the callers here pass the
// fixed words "plain" and "source".
QString wholeTextNotice(qsizetype size, const QString& which) {
    return u"<p><i>This message is too long to show here in full ("_s +
           QLocale::system().formattedDataSize(size) + u"). <a href=\""_s +
           QString::fromUtf16(kWholeTextLink) + which +
           u"\">Show all of it in a text viewer</a></i></p>"_s;
}

QString sourceToHtml(const QByteArray& whole) {
    QByteArray source = whole.left(kMaxShownText);
    if (source.size() < whole.size()) {
        // Cut at a line end, so no line is shown half.
        const qsizetype end = source.lastIndexOf('\n');
        // Without a line end the hard cut stands.
        if (end > 0)
            source.truncate(end + 1);
    }
    // Raw 8-bit mail is mostly Latin-1; UTF-8 when it decodes cleanly.
    QString text = QString::fromUtf8(source);
    // One sequence that is not UTF-8 switches the whole text to Latin-1, where every byte has a
    // character.
    if (text.contains(QChar::ReplacementCharacter))
        text = QString::fromLatin1(source);
    QStringList lines = text.split(u'\n');
    QString out = u"<div style=\"white-space: pre-wrap\">"_s;
    out.reserve(text.size() + lines.size() * 4);
    // A line of a hundred thousand characters without a space takes the viewer a third of
    // a second to lay out; in pieces it takes a tenth of that. The source wraps anyway.
    constexpr qsizetype kPiece = 4096;
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The bytes as they are: the white space that folds a header line, and entities
        // such as "&lt;" in an HTML part, must not be interpreted by the viewer.
        qsizetype at = 0;
        // The body runs at least once, so an empty line still gets its break. A line of 10000
        // characters gives pieces of 4096, 4096 and 1808.
        do {
            qsizetype n = std::min(kPiece, line.size() - at);
            // A surrogate pair must not be split: the piece ends one unit earlier and the pair
            // opens the next.
            if (n == kPiece && line[at + n - 1].isHighSurrogate())
                --n;
            out += QStringView(line).mid(at, n).toString().toHtmlEscaped();
            out += u"<br>"_s;
            at += n;
        } while (at < line.size());
    }
    out += u"</div>"_s;
    if (source.size() < whole.size())
        out += wholeTextNotice(whole.size(), u"source"_s);
    return out;
}

QString withoutFirstStyleBlock(const QString& html) {
    const qsizetype open = html.indexOf(u"<style"_s);
    const qsizetype close = html.indexOf(u"</style>"_s);
    // The page is returned unchanged unless both tags are there, in this order.
    if (open < 0 || close < 0 || open >= close)
        return html;
    return html.left(open) + html.mid(close);
}

QString headerBarText(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Direction marks can make a sender's name or address appear in another order than it has,
        // so they are removed altogether.
        const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
                          u == 0x200E || u == 0x200F || u == 0x061C;
        if (bidi)
            continue;
        // A line break or other control character becomes a space, which keeps the text on one
        // line without joining words.
        if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029)
            line += u' ';
        else
            line += c;
    }
    return line;
}

QString headerBarMailboxes(const QList<mime::Mailbox>& mailboxes) {
    QStringList shown;
    for (const mime::Mailbox& box : mailboxes) {
        // Cleaned before the comparisons below, so that invisible characters do not influence
        // them.
        const QString name = headerBarText(box.name).simplified();
        const QString address = headerBarText(box.address).simplified();
        if (address.isEmpty())
            shown.append(name);
        else if (name.isEmpty() || name.compare(address, Qt::CaseInsensitive) == 0 ||
                 name.contains(u"=?UTF"_s))
            shown.append(address);
        else if (name.contains(u'@'))
            shown.append(address + u" ("_s + name + u')');
        else
            shown.append(name + u" <"_s + address + u'>');
    }
    // Mailboxes with neither name nor address would leave stray commas.
    shown.removeAll(QString());
    return shown.join(u", "_s);
}

// Shown in the reader's time zone; an invalid date gives an empty text.
QString displayDate(const QDateTime& date) {
    return date.isValid() ? date.toLocalTime().toString(u"yyyy/MM/dd hh:mm:ss"_s) : QString();
}

} // namespace qp::display
