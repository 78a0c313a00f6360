// The headless machine's module path and settings folder, as the test sets them.
#include "platform/headless/state.h"
#include "platform/module.h"

namespace nilo {

namespace headless {

void SetModuleFileName(const std::u16string& path) { TheState().modulePath = path; }
void SetSettingsFolderElsewhere(const std::u16string& folder) { TheState().settingsFolder = folder; }

}  // namespace headless

using headless::TheState;

std::u16string GetModuleFileName(size_t capacity) {
    std::u16string path = TheState().modulePath;
    if (capacity == 0) return {};
    if (path.size() > capacity - 1) path.resize(capacity - 1);
    return path;
}

std::u16string GetSettingsFolderElsewhere() { return TheState().settingsFolder; }

}  // namespace nilo
