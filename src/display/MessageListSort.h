// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/MessageRecord.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

namespace qp::display {

// Text compared "ignoring case" by the list: only ASCII letters are folded (to upper case),
// everything else compares by UTF-16 code unit.
int compareIgnoringAsciiCase(QStringView a, QStringView b);

// The Conversation key: the date text, then the From and To addresses (lower case, the part
// inside <> when present), the smaller first by a locale-aware case-insensitive comparison.
QString conversationKey(const store::MessageRecord& info);

// The size as listed, in hundredths of a kilobyte, so that sizes compare as the numbers shown.
qint64 listedSizeHundredths(qint64 bytes);

// lvHeadersCompare: negative, zero or positive. SortOrder 2 turns the sign; SortOrder 0 or a
// negative SortCol makes every pair equal.
int lvHeadersCompare(const store::MessageRecord& a, const store::MessageRecord& b, int sortCol,
                     int sortOrder);

// The row order after sorting: entry k is the old index of the row that goes to position k.
// Keys are computed once per row; equal rows keep their relative order.
std::vector<int> sortedRowOrder(int count,
                                const std::function<const store::MessageRecord&(int)>& infoAt,
                                int sortCol, int sortOrder);

} // namespace qp::display
