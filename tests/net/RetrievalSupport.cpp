// SPDX-License-Identifier: GPL-3.0-or-later
#include "RetrievalSupport.h"

#include <QDir>

namespace qp::test {

// Lists the plain file names in one folder that match a pattern, sorted by name.
QStringList RetrievalFixture::filesIn(const QString& folder, const QString& pattern) const {
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

} // namespace qp::test
