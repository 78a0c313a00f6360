#include "common/module_paths.h"

#include "platform/module.h"

namespace nilo {

namespace {
constexpr size_t kModulePathCapacity = 1024;
}

std::u16string GetModuleFolder() {
    std::u16string path = GetModuleFileName(kModulePathCapacity);
    size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string GetSettingsFolder() {
    std::u16string elsewhere = GetSettingsFolderElsewhere();
    return elsewhere.empty() ? GetModuleFolder() : elsewhere;
}

std::u16string GetExecutableName() {
    std::u16string path = GetModuleFileName(kModulePathCapacity);
    size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace nilo
