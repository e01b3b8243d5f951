// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/HelpPages.h"

#include <QFile>
#include <QRegularExpression>

namespace qp::resources {

using namespace Qt::Literals::StringLiterals;

namespace {

// Finds the manual's pages among the compiled-in resources and leads windows to the right place in
// them. A topic name goes through helpTopic() to a page and anchor, which helpUrl() turns into a
// qrc address. Titles and tips are not kept in tables but picked out of the pages' HTML on each
// call. The opener is one shared object for the whole program, set through setHelpOpener() and
// read through helpOpener().
struct TopicEntry {
    const char16_t* topic;
    const char16_t* page;
    const char16_t* anchor;
};

// The names windows use, and where each one leads. A window may name a page's own anchor too
// (the key wizard's links); helpTopic() resolves those as well.
constexpr TopicEntry kTopics[] = {
    {u"contents", u"index.html", u""},
    {u"overview", u"overview.html", u""},
    {u"firststart", u"overview.html", u"first-start"},
    {u"mainpassword", u"overview.html", u"main-password"},
    {u"folders", u"overview.html", u"folders"},
    {u"shortcuts", u"overview.html", u"shortcuts"},
    {u"accounts", u"accounts.html", u"accounts"},
    {u"reading", u"reading.html", u""},
    {u"images", u"reading.html", u"images"},
    {u"attachments", u"reading.html", u"attachments"},
    {u"printing", u"reading.html", u"printing"},
    {u"writing", u"writing.html", u""},
    {u"editor", u"writing.html", u"editor"},
    {u"encryption", u"encryption.html", u""},
    {u"rsa", u"encryption.html", u"rsa"},
    {u"attachkey", u"encryption.html", u"attachkey"},
    {u"wizard", u"encryption.html", u"wizard"},
    {u"publickeys", u"publickeys.html", u""},
    {u"fingerprint", u"publickeys.html", u"fingerprint"},
    {u"spam", u"spam.html", u""},
    {u"spamlists", u"spam.html", u"spamlists"},
    {u"forwarding", u"forwarding.html", u"forwarding"},
    {u"search", u"search.html", u"search"},
    {u"addressbook", u"addressbook.html", u"addressbook"},
    {u"preferences", u"preferences.html", u"preferences"},
    {u"backup", u"backup.html", u"backup"},
    {u"restore", u"backup.html", u"restore"},
};

// Besides listing the manual, this decides which file names helpTopic() accepts and the order in
// which helpTips() collects; a page left out yields no tips.
constexpr const char16_t* kPages[] = {
    u"index.html",       u"overview.html",    u"accounts.html", u"reading.html",    u"writing.html",
    u"encryption.html",  u"publickeys.html",  u"spam.html",     u"forwarding.html", u"search.html",
    u"addressbook.html", u"preferences.html", u"backup.html",
};

// A local static is built on first use, so the opener can be set or read during static
// initialisation too.
HelpOpener& opener() {
    static HelpOpener instance;
    return instance;
}

} // namespace

QStringList helpPages() {
    QStringList pages;
    for (const char16_t* page : kPages)
        pages << QString::fromUtf16(page);
    return pages;
}

QString helpPageHtml(const QString& page) {
    // A name with a separator is refused, so the path built below stays directly within the help
    // folder. Like a page that cannot be opened, it gives an empty string.
    if (page.contains(u'/') || page.contains(u'\\'))
        return {};
    QFile file(u":/help/"_s + page);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString helpPageTitle(const QString& page) {
    static const QRegularExpression title(u"<title>(.*?)</title>"_s,
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = title.match(helpPageHtml(page));
    // A page that is missing or has no title element falls back to its file name; simplified()
    // joins a title broken over several lines.
    return m.hasMatch() ? m.captured(1).simplified() : page;
}

std::optional<HelpTarget> helpTopic(const QString& topic) {
    const QString name = topic.trimmed();
    for (const TopicEntry& e : kTopics) {
        // Topic names are tried before file names and ignore case, while the page comparison
        // further down is case-sensitive.
        if (name.compare(QStringView(e.topic), Qt::CaseInsensitive) == 0)
            return HelpTarget{QString::fromUtf16(e.page), QString::fromUtf16(e.anchor)};
    }
    // "page.html#anchor" as a link inside the manual gives it.
    const qsizetype hash = name.indexOf(u'#');
    // For "reading.html#images" hash is 12: the page is the first 12 characters and the anchor
    // starts at 13. Without a '#' the whole name is the page.
    const QString page = hash < 0 ? name : name.left(hash);
    // Only the page is checked; the anchor is passed on as given, even if the page has no such
    // place.
    if (helpPages().contains(page))
        return HelpTarget{page, hash < 0 ? QString() : name.mid(hash + 1)};
    return std::nullopt;
}

QStringList helpTopicNames() {
    QStringList names;
    for (const TopicEntry& e : kTopics)
        names << QString::fromUtf16(e.topic);
    return names;
}

QUrl helpUrl(const HelpTarget& target) {
    QUrl url(u"qrc:/help/"_s + target.page);
    // Setting an empty fragment would still leave a '#' at the end of the address.
    if (!target.anchor.isEmpty())
        url.setFragment(target.anchor);
    return url;
}

QList<HelpTip> helpTips() {
    // The lazy (.*?) ends each tip at the nearest closing tag; a greedy one would run from a
    // page's first tip to its last paragraph. The class attribute must be exactly "tip".
    static const QRegularExpression tip(u"<p\\s+class=\"tip\"\\s*>(.*?)</p>"_s,
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
    QList<HelpTip> tips;
    for (const QString& page : helpPages()) {
        const QString html = helpPageHtml(page);
        for (auto it = tip.globalMatch(html); it.hasNext();)
            tips.append({it.next().captured(1).simplified(), page});
    }
    return tips;
}

void setHelpOpener(HelpOpener o) {
    opener() = std::move(o);
}

// Returns a reference to the shared object, so a later setHelpOpener() shows through a reference
// already held.
const HelpOpener& helpOpener() {
    return opener();
}

} // namespace qp::resources
