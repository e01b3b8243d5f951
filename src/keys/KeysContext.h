// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/StoreContext.h"

#include <QStringList>
#include <optional>

namespace qp::keys {

// The session as the features see it: the store's state with the two address books.
class KeysContext : public store::StoreContext {
public:
    using StoreContext::StoreContext;

    // nullopt until loaded (a book that was never loaded is never written back, so a failed
    // log-on cannot overwrite it).
    std::optional<QStringList> personalBook;  // b7.ini
    std::optional<QStringList> collectedBook; // b6.ini
};

} // namespace qp::keys
