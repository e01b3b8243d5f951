// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace qp::mime {

// Whether body lines are HTML: one of the first 30 non-empty lines holds a common tag.
bool looksLikeHtml(const QStringList& lines);

// A body filed under the wrong kind moves to the other list.
void normaliseBodies(QStringList& plain, QStringList& html);

} // namespace qp::mime
