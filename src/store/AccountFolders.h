#pragma once

namespace qp::store {

class StoreContext;

void DeleteAccount(StoreContext& ctx, int index);
// The account of the current folder, or -1.
int getactiveemailaccount(const StoreContext& ctx);

} // namespace qp::store
