// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace qp::mime {

// Decodes RFC 2047 encoded words in a header text ("=?utf-8?B?...?="); other text is kept.
QString decodeEncodedWords(const QString& text);

// Rewrites each run of adjacent encoded words of one charset (only white space between them)
// as a single base64 word holding the run's bytes joined. Mailers split long texts into words
// at byte boundaries, so a character may start in one word and end in the next; decoders that
// convert word by word, or that carry base64 state across words, cut or garble it. Single
// words and all other text are kept as they are.
QByteArray joinAdjacentEncodedWords(QByteArrayView raw);

// The value of a hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

} // namespace qp::mime
