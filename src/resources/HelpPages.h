// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace qp::resources {

// The user manual: HTML pages compiled into the program under ":/help/". Windows open it by
// topic name ("overview", "rsa", "publickeys", ...); a topic is a page and an anchor in it.
struct HelpTarget {
    QString page;   // file name, "encryption.html"
    QString anchor; // empty: the top of the page
};

// The pages in the order of the contents.
QStringList helpPages();
// The page's <title>, or the file name when it has none.
QString helpPageTitle(const QString& page);
// The page's HTML (UTF-8), empty when the manual has no such page.
QString helpPageHtml(const QString& page);
// The topic's page and anchor; nothing for a topic the manual does not have. Topic names are
// compared case-insensitively.
std::optional<HelpTarget> helpTopic(const QString& topic);
// Every topic name the windows may open.
QStringList helpTopicNames();
// "qrc:/help/<page>#<anchor>" for a target.
QUrl helpUrl(const HelpTarget& target);

// A short tip of the manual: a paragraph marked class="tip", with the page it comes from.
struct HelpTip {
    QString html;
    QString page;
};
QList<HelpTip> helpTips();

// The program installs one opener for the help window at start; windows of every layer open
// topics through it. Without one (tools, tests) help is not available.
using HelpOpener = std::function<void(const QString& topic)>;
void setHelpOpener(HelpOpener opener);
const HelpOpener& helpOpener();

} // namespace qp::resources
