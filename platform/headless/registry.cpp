// The headless machine's registry: keys and values the test sets, found
// without regard to case, and every open recorded.
#include "platform/headless/state.h"
#include "platform/last_error.h"

#include <cstring>

namespace nilo {

namespace headless {

// Keeps the registry as a map from root and lower-cased path to lower-cased value names. The
// test's functions reach it directly, the program through CRegKey, which must be opened before it
// can query or set. An open CRegKey remembers only the map key, so each call looks it up again and
// sees what the test has changed since. Only A to Z are folded, so accented letters still differ
// by case.
std::u16string LowerCase(std::u16string text) {
    for (auto& c : text)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return text;
}

namespace {
// The root is part of the key, so the same path under two roots names two keys. CRegKey::Open
// builds the same pair and must stay in step.
std::pair<int, std::u16string> KeyOf(HKEY root, const std::u16string& key) {
    return {int(root), LowerCase(key)};
}
}  // namespace

// Indexing the map adds a key without values, and leaves an existing key as it is.
void CreateRegistryKey(HKEY root, const std::u16string& key) { TheState().registry[KeyOf(root, key)]; }

void SetRegistryValue(HKEY root, const std::u16string& key, const std::u16string& name, DWORD type,
                      std::basic_string<BYTE> data) {
    // Creates the key when needed, and replaces both type and data of a value with the same name.
    TheState().registry[KeyOf(root, key)][LowerCase(name)] = RegistryValue{type, std::move(data)};
}

void SetRegistryString(HKEY root, const std::u16string& key, const std::u16string& name,
                       const std::u16string& text, DWORD type) {
    std::basic_string<BYTE> bytes;
    // Each unit is stored low byte first, then a two-byte terminator follows: "A" becomes 41 00 00
    // 00.
    for (char16_t c : text) bytes.push_back(BYTE(c & 0xFF)), bytes.push_back(BYTE(c >> 8));
    bytes.append(2, 0);
    SetRegistryValue(root, key, name, type, bytes);
}

void SetRegistryDword(HKEY root, const std::u16string& key, const std::u16string& name, DWORD value) {
    std::basic_string<BYTE> bytes;
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(value >> (8 * i)));
    SetRegistryValue(root, key, name, 4 /*REG_DWORD*/, bytes);
}

void DeleteRegistryValue(HKEY root, const std::u16string& key, const std::u16string& name) {
    auto it = TheState().registry.find(KeyOf(root, key));
    // The key stays even when its last value goes, so it can still be opened.
    if (it != TheState().registry.end()) it->second.erase(LowerCase(name));
}

bool GetRegistryValue(HKEY root, const std::u16string& key, const std::u16string& name, DWORD* type,
                      std::basic_string<BYTE>* data) {
    auto it = TheState().registry.find(KeyOf(root, key));
    if (it == TheState().registry.end()) return false;
    auto v = it->second.find(LowerCase(name));
    if (v == it->second.end()) return false;
    if (type) *type = v->second.type;
    if (data) *data = v->second.data;
    return true;
}

std::vector<RegistryOpen> RegistryOpens() { return TheState().registryOpens; }

}  // namespace headless

using headless::TheState;

class CRegKey::Impl {
public:
    std::pair<int, std::u16string> key;
};

CRegKey::CRegKey() = default;
CRegKey::~CRegKey() = default;
void CRegKey::Close() { m_impl.reset(); }

LONG CRegKey::Open(HKEY root, const std::u16string& subKey, REGSAM sam) {
    // Closed first, so a failed open does not leave the former key in use.
    Close();
    auto key = std::make_pair(int(root), headless::LowerCase(subKey));
    LONG result = TheState().registry.count(key) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    // Failed opens are recorded too, with the path in the caller's own case. The access rights are
    // noted but do not affect the result.
    TheState().registryOpens.push_back(headless::RegistryOpen{root, subKey, sam, result});
    if (result == ERROR_SUCCESS) {
        m_impl = std::make_unique<Impl>();
        m_impl->key = key;
    } else {
        SetLastError(DWORD(result));
    }
    return result;
}

LONG CRegKey::QueryValue(const std::u16string& name, DWORD* type, BYTE* data, DWORD* size) const {
    if (!m_impl) return ERROR_INVALID_PARAMETER;
    auto k = TheState().registry.find(m_impl->key);
    // The key can have gone since Open, for example through Reset.
    if (k == TheState().registry.end()) return ERROR_FILE_NOT_FOUND;
    auto v = k->second.find(headless::LowerCase(name));
    if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
    const auto& value = v->second;
    if (type) *type = value.type;
    // With neither buffer nor size, this only tells whether the value exists, and its type. A
    // buffer without a size is refused.
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = DWORD(value.data.size());
    // Nothing is copied into a buffer that is too small. For the four bytes of "A", a size of 2
    // comes back as 4 with ERROR_MORE_DATA; a null buffer gets the same size with success.
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, value.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG CRegKey::SetValue(const std::u16string& name, DWORD type, const BYTE* data, DWORD size) {
    if (!m_impl) return ERROR_INVALID_PARAMETER;
    // The bytes are stored as given, with no terminator added to strings.
    TheState().registry[m_impl->key][headless::LowerCase(name)] =
        headless::RegistryValue{type, std::basic_string<BYTE>(data, data + size)};
    return ERROR_SUCCESS;
}

}  // namespace nilo
