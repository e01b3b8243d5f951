// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/MessageListSort.h"

#include <QCollator>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace qp::display {

namespace {

// Orders a message list by one column, either by comparing two records or by computing the order
// of all rows at once. Both routes use the same folding, size rounding and conversation key, so
// they agree on which rows are equal. The bulk route first builds one key per row and then sorts
// row numbers against those keys, leaving the records untouched.
enum SortKey { BySubject, ByFrom, ByDate, BySize, ByTo, ByConversation };

// Folding upwards affects the order: '_' (95) sorts after 'Z' (90), so after every ASCII letter.
char16_t foldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Folded once so that a sort compares plain code units; text without lower-case ASCII letters
// (every date) is shared, not copied.
QString folded(const QString& text) {
    const auto lower = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= u'a' && c.unicode() <= u'z';
    });
    if (lower == text.cend())
        return text;
    QString out = text;
    for (QChar& c : out)
        c = QChar(foldAscii(c.unicode()));
    return out;
}

QString addressPart(const QString& text) {
    const QString lower = text.toLower();
    const qsizetype lt = lower.indexOf(u'<');
    if (lt < 0)
        return lower;
    const qsizetype gt = lower.indexOf(u'>', lt + 1);
    return gt < 0 ? lower.mid(lt + 1) : lower.mid(lt + 1, gt - lt - 1);
}

// Putting the smaller address first gives both directions one key: a@x to b@x and b@x to a@x with
// the same date text both yield date, "a@x", "b@x". The collator is passed in so that a sort can
// share one.
QString conversationKeyWith(const store::MessageRecord& info, const QCollator& collator) {
    const QString from = addressPart(info.from);
    const QString to = addressPart(info.recipient);
    return collator.compare(from, to) < 0 ? info.date + from + to : info.date + to + from;
}

QCollator caseInsensitiveCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Returns a reference into the record, so the record must outlive its use. Callers deal with size
// and conversation first, which leaves the default for the recipient.
const QString& textOf(const store::MessageRecord& info, int sortCol) {
    switch (sortCol) {
    case BySubject:
        return info.subject;
    case ByFrom:
        return info.from;
    case ByDate:
        return info.date;
    default:
        return info.recipient;
    }
}

// Reduces a 64-bit difference before it becomes an int; plain narrowing would turn 4294967296 into
// 0.
int sign(qint64 v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

bool sorts(int sortCol, int sortOrder) {
    return sortOrder != 0 && sortCol >= BySubject && sortCol <= ByConversation;
}

} // namespace

int compareIgnoringAsciiCase(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t x = foldAscii(a[k].unicode());
        const char16_t y = foldAscii(b[k].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With a common prefix the shorter text comes first, so "Re" precedes "RE: x".
    return sign(a.size() - b.size());
}

QString conversationKey(const store::MessageRecord& info) {
    return conversationKeyWith(info, caseInsensitiveCollator());
}

// 1536 and 1540 bytes both give 150, so they tie in a size sort.
qint64 listedSizeHundredths(qint64 bytes) {
    // bytes * 100 / 1024 is exact in a double; rounding half up matches the two-decimal text.
    return std::llround(double(bytes) * 100.0 / 1024.0);
}

int lvHeadersCompare(const store::MessageRecord& a, const store::MessageRecord& b, int sortCol,
                     int sortOrder) {
    if (!sorts(sortCol, sortOrder))
        return 0;
    int r = 0;
    if (sortCol == BySize)
        r = sign(listedSizeHundredths(a.size) - listedSizeHundredths(b.size));
    else if (sortCol == ByConversation)
        r = compareIgnoringAsciiCase(conversationKey(a), conversationKey(b));
    else
        r = compareIgnoringAsciiCase(textOf(a, sortCol), textOf(b, sortCol));
    return sortOrder == 2 ? -r : r;
}

std::vector<int> sortedRowOrder(int count,
                                const std::function<const store::MessageRecord&(int)>& infoAt,
                                int sortCol, int sortOrder) {
    // The clamp comes before the cast, since a negative count would turn into a huge unsigned
    // size.
    std::vector<int> order(size_t(std::max(count, 0)));
    std::iota(order.begin(), order.end(), 0);
    if (!sorts(sortCol, sortOrder) || count < 2)
        return order;
    const bool reversed = sortOrder == 2;

    if (sortCol == BySize) {
        std::vector<qint64> keys(order.size());
        for (int k = 0; k < count; ++k)
            keys[size_t(k)] = listedSizeHundredths(infoAt(k).size);
        // Descending swaps the operands instead of reversing the result, so ties keep their order:
        // keys 10, 20, 10 give rows 1, 0, 2, where a reversal would give 1, 2, 0.
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            return reversed ? keys[size_t(y)] < keys[size_t(x)] : keys[size_t(x)] < keys[size_t(y)];
        });
        return order;
    }

    std::vector<QString> keys(order.size());
    if (sortCol == ByConversation) {
        const QCollator collator = caseInsensitiveCollator();
        for (int k = 0; k < count; ++k)
            keys[size_t(k)] = folded(conversationKeyWith(infoAt(k), collator));
    } else {
        for (int k = 0; k < count; ++k)
            keys[size_t(k)] = folded(textOf(infoAt(k), sortCol));
    }
    // The keys are already folded, so a case-sensitive comparison gives the same order as
    // compareIgnoringAsciiCase.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const QString& a = keys[size_t(reversed ? y : x)];
        const QString& b = keys[size_t(reversed ? x : y)];
        return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    });
    return order;
}

} // namespace qp::display
