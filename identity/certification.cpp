/*
 * Reads the seat's identity from two sources: two values under a registry key, and a
 * comma-separated certification file. The file's path runs from raw bytes through CutCertifyRecord
 * to wide, shortened fields, and ends in a comparison with the id the caller holds. Nothing is
 * kept between calls.
 */
#include "identity/certification.h"

#include "common/event_log.h"
#include "common/registry_text.h"
#include "common/windows_bitness.h"
#include "common/wide_text.h"
#include "platform/registry.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/last_error.h"

#include <algorithm>
#include <vector>

namespace nilo {

namespace {
constexpr size_t kCertifyReadSize = 256;
constexpr size_t kCertifyFieldChars = 49;
constexpr DWORD kRegistryBufferSize = 1024;
const std::u16string kClientKey = u"SOFTWARE\\Orvane\\Client";

// A certification field in wide characters, cut to the room the portal's
// fields have.
std::u16string CertifyField(const std::string& bytes) {
    if (bytes.empty()) return {};
    std::u16string text = FromAnsi(bytes, CP_THREAD_ACP);
    if (text.size() > kCertifyFieldChars) {
        size_t cut = kCertifyFieldChars;
        // A high surrogate as the 49th unit would lose its other half, so the field then ends at
        // 48.
        if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // keep a surrogate pair whole
        text.resize(cut);
    }
    return text;
}
}  // namespace

// Returns the byte size of PCNo, or 0 when the key or either value cannot be read. PCName is
// stored first, so pcName may already be changed when 0 comes back.
DWORD GetStringFromRegistry(std::u16string& pcName, std::u16string& pcNo) {
    REGSAM sam = KEY_QUERY_VALUE;
    if (Is64bitSystem() == 1) {
        WriteLog(u"[LICENSE] USE 64Bit Flag ");
        sam |= KEY_WOW64_64KEY;
    }
    CRegKey key;
    if (key.Open(HKEY_CURRENT_USER, kClientKey, sam) != ERROR_SUCCESS) {
        // Read first: the log's own file calls set the last error too.
        const DWORD error = GetLastError();
        WriteLog(u"[GetStringFromRegistry] CAN'T FIND SUB KEY ", LogPriority::Error);
        WriteLog(kClientKey, LogPriority::Error);
        WriteLog(DecimalText(error), LogPriority::Error);
        return 0;
    }

    DWORD type = 0, size = 0;
    if (key.QueryValue(u"PCName", &type, nullptr, &size) != ERROR_SUCCESS) return 0;
    std::vector<BYTE> buffer(kRegistryBufferSize, 0);
    size = kRegistryBufferSize;
    if (key.QueryValue(u"PCName", &type, buffer.data(), &size) != ERROR_SUCCESS) return 0;
    pcName = RegistryValueText(type, buffer.data(), size);

    size = 0;
    if (key.QueryValue(u"PCNo", &type, nullptr, &size) != ERROR_SUCCESS) return 0;
    // The size from the first query is also the room offered to the second, so the buffer must
    // hold at least that much.
    if (size > kRegistryBufferSize) buffer.resize(size);
    std::fill(buffer.begin(), buffer.end(), 0);
    if (key.QueryValue(u"PCNo", &type, buffer.data(), &size) != ERROR_SUCCESS) return 0;
    pcNo = RegistryValueText(type, buffer.data(), size);
    return size;
}

// Strips one line end, then cuts at the first three commas; whatever follows goes to the last
// field. "a,b" gives "a", two empty fields and "b"; "a,b,c,d,e" leaves "d,e" in the last.
CertifyRecord CutCertifyRecord(const std::string& text) {
    std::string record = text;
    if (record.size() >= 2 && record.compare(record.size() - 2, 2, "\r\n") == 0) record.resize(record.size() - 2);
    else if (!record.empty() && record.back() == '\n') record.pop_back();

    CertifyRecord cut;
    size_t cursor = 0;
    for (int i = 0; i < 3; ++i) {
        size_t comma = record.find(',', cursor);
        if (comma == std::string::npos) continue;  // this field stays empty; the cursor stays
        cut.fields[i] = record.substr(cursor, comma - cursor);
        cursor = comma + 1;
    }
    cut.fields[3] = record.substr(cursor);
    return cut;
}

CertifyFields CertifyFieldsFromRecord(const std::string& text) {
    const CertifyRecord record = CutCertifyRecord(text);
    return {CertifyField(record.fields[0]), CertifyField(record.fields[1]), CertifyField(record.fields[2]),
            CertifyField(record.fields[3])};
}

// No value means nothing to act on: the file is in use, or its id equals currentId, even if other
// fields differ. Any other failure to open returns empty fields without comparing ids.
std::optional<CertifyFields> ReadCertifyChange(const std::u16string& path, const std::u16string& currentId) {
    CFile file;
    LONG error = ERROR_SUCCESS;
    if (!file.Open(path, CFile::modeRead | CFile::shareExclusive | CFile::typeBinary, &error)) {
        // The seat's login program is rewriting the file this moment: no
        // change, so a playing video is not cut off.
        if (error == ERROR_SHARING_VIOLATION) return std::nullopt;
        return CertifyFields{};
    }
    // One byte more than is read, all zero, so the text is terminated even when the file fills the
    // 256 bytes; anything beyond them is ignored.
    char bytes[kCertifyReadSize + 1] = {};
    file.Read(bytes, kCertifyReadSize);
    // Closed before parsing, because the exclusive open keeps other programs out of the file while
    // it lasts.
    file.Close();

    CertifyFields fields = CertifyFieldsFromRecord(std::string(bytes));  // the text ends at the first NUL
    if (fields.id == currentId) return std::nullopt;
    return fields;
}

}  // namespace nilo
