// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keys/KeysContext.h"
#include "spam/BayesFilter.h"

namespace qp::app {

// The process-wide records of the client, passed by reference to windows and functions
// instead of living in globals: each layer's part of it is a base class, so a function takes
// only the part of its own layer. Tests make one on a temporary folder.
class Context : public keys::KeysContext {
public:
    using KeysContext::KeysContext;

    bool dataCleared = false;
    bool optionsReadOk = false; // b4.ini (or its backup) was read at start
    bool meddler = false;       // the previous run ended in a log-on lock-out
    // The spam filter's table; loaded (SpamFilterActive) when both corpora were read.
    spam::BayesFilter spamFilter;
    bool corpusFullWarned = false; // the full-dictionary warning is given once per run
};

} // namespace qp::app
