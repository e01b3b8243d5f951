// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QFontDatabase>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

// The installed font families, sorted, each shown in bold in its own face; symbol fonts are
// shown in the list's font, since their letters are pictures.
inline void fillFontList(QComboBox* list) {
    static const QString kSymbolFonts =
        u"symbolwebdingswingdings wingdings 2 wingdings 3mt extramt extrams reference specialty"_s;
    QStringList families = QFontDatabase::families();
    families.removeIf([](const QString& f) { return f.startsWith(u'@'); });
    families.sort();
    for (const QString& family : families) {
        list->addItem(family);
        if (!kSymbolFonts.contains(family.toLower())) {
            QFont face(family);
            face.setBold(true);
            list->setItemData(list->count() - 1, face, Qt::FontRole);
        }
    }
}

} // namespace qp::app::ui
