// SPDX-License-Identifier: GPL-3.0-or-later
// The window texts as users read them: no doubled quotes left from their first spelling, no
// misspellings that once slipped into windows.
#include "resources/MessageStrings.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

TEST(MessageTexts, CorrectedTextsReadAsWritten) {
    const struct {
        int id;
        QString text;
    } corrected[] = {
        {96, u"Some messages couldn't be imported."_s},
        {168, u"One message couldn't be imported."_s},
        {244, u"Decrypt RSA encrypted message/s"_s},
        {1107, u"Enter a Unique File Name"_s},
        {71, u"The address/es in the Clipboard already are in the current Contact Email List."_s},
    };
    for (const auto& c : corrected)
        EXPECT_EQ(resources::loadMessage(c.id), c.text) << c.id;

    const QStringList misspellings = {u"''"_s,      u"neccesary"_s, u"encripted"_s, u"adress"_s,
                                      u"decript"_s, u"an Unique"_s, u"Subolder"_s};
    for (int id = 0; id < 5000; ++id) {
        const QString text = resources::loadMessage(id);
        for (const QString& wrong : misspellings)
            EXPECT_FALSE(text.contains(wrong, Qt::CaseInsensitive))
                << id << ": " << text.toStdString();
    }
}
