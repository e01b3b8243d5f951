// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::crypto {

// A few constant texts are kept scrambled in the binary so that they do not show up as plain
// strings (the fixed key above all). Each stored form is descrambled at run time.
enum class ScrambledText { FixedKey, ProductName };

QString unscrambleText(const char16_t* stored, qsizetype length);
QString unscrambleText(ScrambledText which);

// The client's name as shown in captions and messages.
QString productDisplayName();

} // namespace qp::crypto
