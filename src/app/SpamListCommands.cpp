// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SpamListCommands.h"
#include "keys/ContactLookups.h"

#include "spam/SpamRules.h"

#include "app/Context.h"
#include "crypto/EncryptedFiles.h"
#include "mime/EncodedWords.h"
#include "store/MessageStore.h"

#include <QFileInfo>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;

namespace {

// Puts message senders on the black or white list and serves the list editor with the entries,
// files and checks of four lists. The sender commands go from a message file to its record, then
// to a decoded address and, when asked for, to a domain entry. They change only the lists in
// memory and mark them as changed, while saveSpamList writes the file first and then replaces the
// list in memory. Both ways end in the same shared lists of the context. The helper here turns the
// path of a record into that of its message, so callers may pass either.
QString messagePathOf(const QString& file) {
    if (file.endsWith(u".inf"_s, Qt::CaseInsensitive))
        return file.left(file.size() - 4) + u".msg"_s;
    return file;
}

qsizetype indexIgnoringCase(const QStringList& lines, const QString& value) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(value, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

QString senderAddressOf(const QString& from) {
    return spam::senderAddress(mime::decodeEncodedWords(from));
}

QString domainEntryOf(const QString& address) {
    return spam::domainEntry(address);
}

QString senderAddressOfFile(store::StoreContext& ctx, const QString& messageFile) {
    const QString path = messagePathOf(messageFile);
    // The test is made on the message path even when the record's path was given, so a record left
    // without its message yields no sender.
    if (!QFileInfo::exists(path))
        return {};
    return senderAddressOf(store::readInfo(ctx, path).from);
}

int addSendersToList(Context& ctx, const QStringList& messageFiles, bool black, bool fullEmail) {
    if (messageFiles.isEmpty())
        return 0;
    const QString listName = black ? u"Black List"_s : u"White List"_s;
    // One or two messages are handled without asking. From three on a "no" leaves both lists
    // untouched and returns 0 without a report.
    if (messageFiles.size() >= 3) {
        const QString question = fullEmail
                                     ? u"Do you want to add the %1 selected messages senders to "
                                       "the %2?"_s
                                     : u"Do you want to add the %1 selected messages senders "
                                       "domains to the %2?"_s;
        if (!ctx.prompter().confirmYesNo(question.arg(messageFiles.size()).arg(listName)))
            return 0;
    }
    // Picking both references here lets the loop serve either direction: an entry that goes into
    // one list has to leave the other, or a sender would be on both.
    config::TrackedList& target = black ? ctx.lists.blackList : ctx.lists.whiteList;
    config::TrackedList& other = black ? ctx.lists.whiteList : ctx.lists.blackList;
    int added = 0;
    QString lastHandled;
    QString lastAdded;
    for (const QString& file : messageFiles) {
        const QString address = senderAddressOfFile(ctx, file);
        const QString value = fullEmail ? address : domainEntryOf(address);
        // An empty entry would match every sender without an address.
        if (value.isEmpty())
            continue;
        lastHandled = value;
        if (indexIgnoringCase(target.lines, value) < 0) {
            target.add(value);
            lastAdded = value;
            ++added;
        }
        // Done even when the target already held the value, so a sender listed on both sides ends
        // up on the chosen one only. The lines are edited directly, hence the flag has to be set
        // by hand.
        if (const qsizetype i = indexIgnoringCase(other.lines, value); i >= 0) {
            other.lines.removeAt(i);
            other.changed = true;
        }
    }
    const QString listWord = black ? u"black list"_s : u"white list"_s;
    // The count is of new entries, not of messages: three messages from one new sender give 1 and
    // name that sender. When no message yielded a sender, nothing is reported.
    if (added == 1)
        ctx.prompter().information(u"%1 was added to the %2."_s.arg(lastAdded, listWord));
    else if (added > 1)
        ctx.prompter().information(
            u"%1 email addresses were added to the %2."_s.arg(added).arg(listWord));
    else if (!lastHandled.isEmpty())
        ctx.prompter().information(
            u"%1 was already included in the %2."_s.arg(lastHandled, listWord));
    return added;
}

QStringList spamListLines(const config::ConfigContext& ctx, SpamList list) {
    const config::SharedLists& l = ctx.lists;
    switch (list) {
    case SpamList::White:
        return l.whiteList.lines;
    case SpamList::Black:
        return l.blackList.lines;
    case SpamList::SpamWords:
        return l.spamWords;
    case SpamList::NotSpamWords:
        return l.notSpamWords;
    }
    return {};
}

QString spamListFile(const config::ConfigContext& ctx, SpamList list) {
    // The names stand in the order of SpamList, which starts at 1: Black is 2 and takes index 1,
    // "b1.ini". Reordering either one alone would send lists to each other's files.
    const char16_t* names[] = {u"b0.ini", u"b1.ini", u"b11.ini", u"b12.ini"};
    return ctx.configPath() + QString::fromUtf16(names[int(list) - 1]);
}

bool isAddressList(SpamList list) {
    return list == SpamList::White || list == SpamList::Black;
}

// The file comes first: when the write fails, the list in memory stays as it was and still matches
// the disk. After a good write the address lists drop their changed flag, since nothing is left to
// save for them.
bool saveSpamList(config::ConfigContext& ctx, SpamList list, const QStringList& lines) {
    const QString path = spamListFile(ctx, list);
    // An emptied list removes its file; a file that is already gone is no failure.
    if (!crypto::saveEncryptedList(ctx, lines, path) &&
        !(lines.isEmpty() && !QFileInfo::exists(path)))
        return false;
    config::SharedLists& l = ctx.lists;
    switch (list) {
    case SpamList::White:
        l.whiteList.lines = lines;
        l.whiteList.changed = false;
        break;
    case SpamList::Black:
        l.blackList.lines = lines;
        l.blackList.changed = false;
        break;
    case SpamList::SpamWords:
        l.spamWords = lines;
        break;
    case SpamList::NotSpamWords:
        l.notSpamWords = lines;
        break;
    }
    return true;
}

// Expects a trimmed value, as a word made of spaces alone would not count as empty here. For the
// address lists "@example.org" is tested as the domain "example.org", anything else as a whole
// address.
QString spamListEntryProblem(SpamList list, const QString& value) {
    if (isAddressList(list)) {
        const qsizetype at = value.indexOf(u'@');
        // "@domain" stands for every address of the domain.
        const bool ok = at == 0 ? keys::isWellFormedDomain(QStringView(value).mid(1))
                                : keys::isWellFormedAddress(value);
        return ok ? QString() : QString::fromUtf16(kWrongAddressText);
    }
    if (value.isEmpty())
        return QString::fromUtf16(kEmptyWordText);
    if (value.contains(u'\n') || value.contains(u'\r'))
        return QString::fromUtf16(kWordOnOneLineText);
    return {};
}

} // namespace qp::app
