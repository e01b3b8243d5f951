// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/BodyKinds.h"

namespace qp::mime {

using namespace Qt::Literals::StringLiterals;

bool looksLikeHtml(const QStringList& lines) {
    static const QStringList markers = {u"<html"_s, u"<tr"_s,   u"<span"_s,  u"<body"_s,
                                        u"<p"_s,    u"<img"_s,  u"<div"_s,   u"<br"_s,
                                        u"<font"_s, u"<meta"_s, u"<style"_s, u"<title"_s};
    int counted = 0;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        // Every marker starts with "<": one walk over the line's "<" that stops at the first
        // marker, rather than copying and searching a line of megabytes once per marker.
        for (qsizetype at = line.indexOf(u'<'); at >= 0; at = line.indexOf(u'<', at + 1)) {
            const QStringView rest = QStringView(line).mid(at);
            for (const QString& m : markers) {
                if (rest.startsWith(m, Qt::CaseInsensitive))
                    return true;
            }
        }
        if (++counted >= 30)
            break;
    }
    return false;
}

void normaliseBodies(QStringList& plain, QStringList& html) {
    if (html.isEmpty() && looksLikeHtml(plain)) {
        html = plain;
        plain.clear();
    } else if (plain.isEmpty() && !html.isEmpty() && !looksLikeHtml(html)) {
        plain = html;
        html.clear();
    }
}

} // namespace qp::mime
