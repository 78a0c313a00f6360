// The headless machine's module path, as the test sets it.
#include "platform/headless/state.h"
#include "platform/module.h"

namespace nilo {

namespace headless {

void SetModuleFileName(const std::u16string& path) { TheState().modulePath = path; }

}  // namespace headless

using headless::TheState;

std::u16string GetModuleFileName(size_t capacity) {
    std::u16string path = TheState().modulePath;
    if (capacity == 0) return {};
    if (path.size() > capacity - 1) path.resize(capacity - 1);
    return path;
}

}  // namespace nilo
