// SPDX-License-Identifier: GPL-3.0-or-later
#include "spam/SpamRules.h"

#include "config/Options.h"
#include "spam/BayesFilter.h"

namespace qp::spam {

using namespace Qt::Literals::StringLiterals;

namespace {

// One UTF-16 code unit above 865 is enough: "é" (233) passes, while a Cyrillic "А" (1040) makes
// the whole text count.
bool holdsNonWestern(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 865; });
}

// Matches a piece of text, not a whole word: the entry "art" is also found in "party". Both sides
// are lower-cased, so the case of the list entry does not matter.
bool inSubjectOrBody(const QString& word, const QString& subject, const QStringList& lines) {
    const QString w = word.toLower();
    // An empty string is contained in every text, so a blank list entry would otherwise match
    // every message.
    if (w.isEmpty())
        return false;
    if (subject.toLower().contains(w))
        return true;
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QString& line) { return line.toLower().contains(w); });
}

// ".PDF.ZIP" -> ".PDF", ".ZIP": the pieces of an extension string that starts with ".".
QStringList extensionPieces(const QString& extensions) {
    QStringList pieces;
    if (!extensions.startsWith(u'.'))
        return pieces;
    qsizetype start = 0;
    // The index runs one past the last character so that the end of the string closes the final
    // piece. For ".PDF.ZIP", i = 4 closes ".PDF" and i = 8 closes ".ZIP"; each piece keeps its
    // leading dot.
    for (qsizetype i = 1; i <= extensions.size(); ++i) {
        if (i == extensions.size() || extensions[i] == u'.') {
            const QString piece = extensions.mid(start, i - start).trimmed();
            if (!piece.isEmpty())
                pieces.append(piece);
            start = i;
        }
    }
    return pieces;
}

} // namespace

// The two cutoffs are not taken from the options; they keep the defaults of SpamSettings.
SpamSettings SpamSettings::fromOptions(const config::Options& o) {
    SpamSettings s;
    s.checkSpam = o.CheckSPAM;
    s.avoidNonWestern = o.BanishNonWestern;
    s.avoidExecutables = o.BanishExecutables;
    s.avoidOneLineWithLink = o.avoidOneLineWithLink;
    s.avoidNoBody = o.avoidMesageWithNoBody;
    s.avoidExtensions = o.AvoidExt;
    s.extensions = o.AvoidExtList;
    return s;
}

QString senderAddress(const QString& from) {
    QString s = from.toLower();
    const qsizetype open = s.indexOf(u'<');
    if (open >= 0) {
        const qsizetype close = s.indexOf(u'>', open);
        s = close > open ? s.mid(open + 1, close - open - 1) : s.mid(open + 1);
    }
    return s.trimmed();
}

QString domainEntry(const QString& address) {
    const qsizetype at = address.indexOf(u'@');
    return at < 0 ? QString() : address.mid(at);
}

// Expects the sender as senderAddress returns it: list entries are lower-cased before the search,
// the sender is not.
bool isFriendly(const QString& sender, const SpamLists& lists) {
    // An empty sender would be found in every entry and make the message friendly.
    if (sender.isEmpty())
        return false;
    for (const QString& field : lists.contactAddresses) {
        if (field.toLower().contains(sender))
            return true;
    }
    const QString domain = domainEntry(sender);
    for (const QString& entry : lists.white) {
        if (entry.toLower().contains(sender) ||
            (!domain.isEmpty() && entry.compare(domain, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

bool isUnfriendly(const QString& sender, const SpamLists& lists) {
    if (sender.isEmpty())
        return false;
    const QString domain = domainEntry(sender);
    for (const QString& entry : lists.black) {
        if (entry.toLower().contains(sender) ||
            (!domain.isEmpty() && entry.compare(domain, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

bool isExecutableExtension(const QString& upperExtension) {
    static const QString kPrograms =
        u".COM.EXE.BAT.CMD.VB.VBS.VBE.JS.JSE.WSF.WSH.MSC.SCR.CPL.GADGET.LNK.MSI.MSP.REG.RGS."
        "SCT.SHS.WS.WSF.JAR.PIF."_s;
    // The dots on both sides force a whole match: "VB" is found as ".VB.", while "V" is not. The
    // extension must come without its own dot.
    return !upperExtension.isEmpty() && kPrograms.contains(u'.' + upperExtension + u'.');
}

double spamScore(MessageHeaders& h, const QStringList& lines, const SpamSettings& settings,
                 const SpamLists& lists, const BayesFilter& filter) {
    const QString sender = senderAddress(h.from);
    h.friendly = isFriendly(sender, lists);
    h.unfriendly = isUnfriendly(sender, lists);
    h.nonwestern = false;
    // Order decides here: a friendly sender outweighs the black list, but encryption alone does
    // not.
    if (h.unfriendly && !h.friendly)
        h.notspam = 1;
    else if (h.encrypted || h.friendly)
        h.notspam = 2;
    else if (settings.avoidNonWestern && holdsNonWestern(h.subject)) {
        h.notspam = 1;
        h.nonwestern = true;
    } else if (settings.avoidNonWestern && holdsNonWestern(h.from))
        h.notspam = 1;
    else
        h.notspam = 0;
    if (h.notspam == 1)
        return 1;
    if (h.notspam == 2)
        return 0;

    h.badextensions = h.badwords = h.goodwords = h.spambayes = h.unsure = false;
    // A good word ends the decision before the rules and the filter below, but it cannot rescue a
    // message already settled as spam above.
    for (const QString& word : lists.goodWords) {
        if (inSubjectOrBody(word, h.subject, lines)) {
            h.goodwords = true;
            return 0;
        }
    }
    if (h.executable && settings.avoidExecutables)
        return 1;
    // The size test comes first, so lines[0] is never read from an empty list.
    if (settings.avoidOneLineWithLink && lines.size() == 1 &&
        lines[0].toLower().contains(u"http:"_s))
        return 1;
    if (settings.avoidNoBody && lines.isEmpty())
        return 1;
    if (!settings.extensions.isEmpty() && settings.avoidExtensions) {
        // Only the settings' list is upper-cased here; the message's extensions are compared as
        // they stand and must already be upper case.
        const QString unwanted = settings.extensions.toUpper();
        for (const QString& piece : extensionPieces(h.extensions)) {
            if (unwanted.contains(piece)) {
                h.badextensions = true;
                return 1;
            }
        }
    }
    for (const QString& word : lists.spamWords) {
        if (inSubjectOrBody(word, h.subject, lines)) {
            h.badwords = true;
            return 1;
        }
    }
    int telling = 0;
    // Without a loaded filter the score is a neutral 0.5 and `telling` stays 0. That count keeps
    // the message from being marked unsure, although 0.5 reaches the default unsure cutoff.
    const double score = filter.isLoaded() ? filter.score(lines, &telling) : 0.5;
    // With the default cutoffs, 0.99 sets spambayes, 0.7 with at least one telling token sets
    // unsure, and 0.3 sets neither.
    h.spambayes = score >= settings.spamCutoff;
    // A message the filter knows nothing about is not suspect for that.
    h.unsure = !h.spambayes && telling > 0 && score >= settings.unsureCutoff;
    return score;
}

SpamVerdict judgeMessage(MessageHeaders& h, const QStringList& lines, const SpamSettings& settings,
                         const SpamLists& lists, const BayesFilter& filter) {
    // This call must come first because it sets the unsure mark read below. The rules answer with
    // exactly 1 or 0, so the spam cutoff has to lie above 0 and at most at 1 for their answers to
    // hold.
    const double score = spamScore(h, lines, settings, lists, filter);
    if (score >= settings.spamCutoff)
        return SpamVerdict::Spam;
    return h.unsure ? SpamVerdict::Unsure : SpamVerdict::NotSpam;
}

} // namespace qp::spam
