// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace qp::mime {

// Yahoo's X-YMailISG header is a long opaque blob that upsets other readers. Lines from the
// top to the first one containing "Received:" are scanned; the first "X-YMailISG:" line whose
// next line starts with a space is removed with all following lines that start with a space.
// Returns true when it removed something.
bool removeYMailIsgBlock(QByteArray& bytes);

} // namespace qp::mime
