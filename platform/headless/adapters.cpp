// The headless machine's adapters: the lists the test sets, one per query.
#include "platform/headless/state.h"
#include "platform/adapters.h"

#include <algorithm>

namespace nilo {

namespace headless {

void SetAdapterLists(std::vector<std::vector<AdapterSpec>> lists) { TheState().adapterLists = std::move(lists); }
std::vector<ULONG> AdapterQuerySizes() { return TheState().adapterQuerySizes; }

}  // namespace headless

using headless::TheState;

ULONG GetAdaptersInfo(IP_ADAPTER_INFO* buffer, ULONG* size) {
    auto& s = TheState();
    if (!size) return ULONG(ERROR_INVALID_PARAMETER);
    // Earlier recorded sizes number this query, so the count is read before its own is added; a
    // query with null size isn't counted.
    size_t call = s.adapterQuerySizes.size();
    s.adapterQuerySizes.push_back(*size);
    if (s.adapterLists.empty()) return ULONG(ERROR_NO_DATA);
    // Later queries repeat the last list: with two lists, calls 0, 1, 2 read 0, 1, 1. The empty
    // check above keeps size() - 1 from wrapping.
    const auto& list = s.adapterLists[std::min(call, s.adapterLists.size() - 1)];
    return LayOutAdapters(list.data(), list.size(), buffer, size);
}

}  // namespace nilo
