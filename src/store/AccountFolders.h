// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace qp::store {

class StoreContext;

void deleteAccount(StoreContext& ctx, int index);
// The account of the current folder, or -1.
int activeEmailAccount(const StoreContext& ctx);

} // namespace qp::store
