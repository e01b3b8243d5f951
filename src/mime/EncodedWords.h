// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::mime {

// Decodes RFC 2047 encoded words in a header text ("=?utf-8?B?...?="); other text is kept.
QString decodeEncodedWords(const QString& text);

} // namespace qp::mime
