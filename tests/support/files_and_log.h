// Files as the tests write and read them, and the kiosk's log read back as
// its lines' texts.
#pragma once
#include "platform/code_page.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nilo::test {

namespace fs = std::filesystem;

// A path as the program sees it: a Windows path.
inline std::u16string WindowsPath(const fs::path& path) {
    std::u16string text = FromUtf8(path.string());
    for (auto& c : text)
        if (c == u'/') c = u'\\';
    return text;
}

inline std::string U8(const std::u16string& text) { return ToUtf8(text); }

// A new folder of the test process's own under the temporary folder.
inline fs::path MadeFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return fs::path(::mkdtemp(pattern.data()));
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines of the log without their time stamps ("MM/DD hh:mm:ss ").
inline std::vector<std::string> LogTexts(const std::string& log) {
    std::vector<std::string> texts;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        texts.push_back(line.size() >= 15 ? line.substr(15) : line);
        start = end + 2;
    }
    return texts;
}

}  // namespace nilo::test
