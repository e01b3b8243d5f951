// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/SettingsLists.h"

#include "config/ConfigContext.h"
#include "crypto/EncryptedFiles.h"

#include <QFileInfo>

namespace qp::config {

using namespace Qt::Literals::StringLiterals;

namespace {

// Loads the shared lists from encrypted files in the data folder, writes changed ones back, and
// keeps the folder tree's expanded state the same way. Loading fills ctx.lists and clears the
// changed marks; edits through TrackedList set them again, and saveChangedLists writes the marked
// lists. Spam words, not-spam words and forward rules carry no mark and are only read here. File
// names are appended straight to configPath, so that path must end in a separator.
QString file(const config::ConfigContext& ctx, const char16_t* name) {
    return ctx.configPath() + QString::fromUtf16(name);
}

void load(const config::ConfigContext& ctx, QStringList& list, const char16_t* name) {
    list.clear();
    if (!crypto::loadEncryptedList(ctx, list, file(ctx, name)))
        list.clear();
}

} // namespace

void loadSharedLists(config::ConfigContext& ctx) {
    SharedLists& l = ctx.lists;
    load(ctx, l.whiteList.lines, u"b0.ini");
    load(ctx, l.blackList.lines, u"b1.ini");
    load(ctx, l.spamWords, u"b11.ini");
    load(ctx, l.forwardRules, u"b13.ini");
    load(ctx, l.notSpamWords, u"b12.ini");
    load(ctx, l.imageAllowList.lines, u"b2.ini");
    load(ctx, l.validatedKeys.lines, u"b10.ini");
    // The file contents have just replaced whatever was marked before, so nothing is left to write
    // back.
    for (TrackedList* t : {&l.whiteList, &l.blackList, &l.imageAllowList, &l.validatedKeys})
        t->changed = false;
}

int saveChangedLists(config::ConfigContext& ctx) {
    SharedLists& l = ctx.lists;
    int failures = 0;
    // A failed write leaves the mark set, so a later call tries that list again.
    const auto save = [&](TrackedList& list, const char16_t* name) {
        if (!list.changed)
            return;
        const QString path = file(ctx, name);
        // An empty list removes its file; a file that is already gone is not a failure.
        if (!crypto::saveEncryptedList(ctx, list.lines, path) &&
            !(list.lines.isEmpty() && !QFileInfo::exists(path)))
            ++failures;
        else
            list.changed = false;
    };
    save(l.whiteList, u"b0.ini");
    save(l.blackList, u"b1.ini");
    save(l.validatedKeys, u"b10.ini");
    // Entries are dropped before the save, so a list holding nothing but ".msg" entries becomes
    // empty and b2.ini is removed.
    if (l.imageAllowList.changed) {
        QStringList& lines = l.imageAllowList.lines;
        lines.removeIf([](const QString& entry) { return entry.toLower().endsWith(u".msg"_s); });
        save(l.imageAllowList, u"b2.ini");
    }
    return failures;
}

bool saveTreeViewStatus(const config::ConfigContext& ctx, const std::vector<bool>& expanded) {
    QStringList lines;
    lines.reserve(qsizetype(expanded.size()));
    for (bool e : expanded)
        lines.append(e ? u"1"_s : u"0"_s);
    const QString path = file(ctx, u"b5.ini");
    return crypto::saveEncryptedList(ctx, lines, path) ||
           (lines.isEmpty() && !QFileInfo::exists(path));
}

std::vector<bool> loadTreeViewStatus(const config::ConfigContext& ctx) {
    QStringList lines;
    std::vector<bool> expanded;
    if (!crypto::loadEncryptedList(ctx, lines, file(ctx, u"b5.ini")))
        return expanded;
    expanded.reserve(size_t(lines.size()));
    for (const QString& line : lines)
        expanded.push_back(line == u"1"_s);
    return expanded;
}

} // namespace qp::config
