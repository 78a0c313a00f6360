#include "platform/gtk/media/reference_file.h"

#include "platform/gtk/media/addresses.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

namespace nilo::media {

namespace {

// A film server chooses the file, so it is read with caps.
constexpr size_t kMaxInput = 1 << 20;
constexpr size_t kSniffed = 4096;
constexpr size_t kMaxEntries = 64;
constexpr size_t kMaxAddress = 4096;
// Each fallback tried costs the viewer a wait on the network.
constexpr size_t kMaxFallbacks = 8;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

size_t SkipSpace(const std::string& text, size_t i) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    return i;
}

bool StartsWithNoCase(const std::string& text, size_t at, const char* word) {
    for (; *word; ++word, ++at) {
        if (at >= text.size() || std::tolower(static_cast<unsigned char>(text[at])) != *word) return false;
    }
    return true;
}

std::string FromUtf16(const std::string& bytes, const char* from) {
    gsize read = 0;
    gsize written = 0;
    // With read asked for, a character cut at the end (the caps cut
    // anywhere) is left out rather than failing the whole text.
    std::unique_ptr<gchar, decltype(&g_free)> text(
        g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", from, &read, &written, nullptr), g_free);
    if (text) return std::string(text.get(), written);
    // A broken sequence: read is where the valid text before it ends.
    if (read == 0 || read >= bytes.size()) return {};
    text.reset(g_convert(bytes.data(), gssize(read), "UTF-8", from, nullptr, &written, nullptr));
    return text ? std::string(text.get(), written) : std::string();
}

// The first limit bytes as text: UTF-8 or UTF-16 past its byte-order mark,
// any other bytes as they are.
std::string TextOf(const std::string& bytes, size_t limit) {
    const std::string head = bytes.substr(0, limit);
    if (head.rfind("\xEF\xBB\xBF", 0) == 0) return head.substr(3);
    if (head.rfind("\xFF\xFE", 0) == 0) return FromUtf16(head.substr(2), "UTF-16LE");
    if (head.rfind("\xFE\xFF", 0) == 0) return FromUtf16(head.substr(2), "UTF-16BE");
    return head;
}

// The text of the entity named between '&' and ';'; empty when unknown.
std::string EntityText(const std::string& name) {
    static const std::pair<const char*, const char*> named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto& [entity, text] : named) {
        if (Lower(name) == entity) return text;
    }
    if (name.size() < 2 || name[0] != '#') return {};
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return {};
    unsigned long code = 0;
    for (char c : digits) {
        const auto u = static_cast<unsigned char>(c);
        if (!(hex ? std::isxdigit(u) : std::isdigit(u))) return {};
        code = code * (hex ? 16 : 10) + (std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10);
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    gchar utf8[6];
    return std::string(utf8, size_t(g_unichar_to_utf8(gunichar(code), utf8)));
}

// An attribute's value with its entities written out; an unknown or
// malformed one is kept as written.
std::string Decoded(const std::string& value) {
    constexpr size_t kLongestEntity = 10;  // "#x10FFFF" and then some
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '&') {
            // Looked for only a few characters on, so a run of '&' stays linear.
            size_t end = i + 1;
            while (end < value.size() && end - i <= kLongestEntity && value[end] != ';' && value[end] != '&') ++end;
            if (end < value.size() && value[end] == ';') {
                const std::string text = EntityText(value.substr(i + 1, end - i - 1));
                if (!text.empty()) {
                    out += text;
                    i = end;
                    continue;
                }
            }
        }
        out += value[i];
    }
    return out;
}

// An entry's address as given (entities already written out): trimmed and
// resolved; empty when there is none or it is too long.
std::string Address(const std::string& given, const std::string& base) {
    const std::string trimmed = Trimmed(given);
    if (trimmed.empty() || trimmed.size() > kMaxAddress) return {};
    std::string address = ResolveAgainst(base, trimmed);
    return address.size() > kMaxAddress ? std::string() : address;
}

struct Tag {
    std::string name;  // lower case; an end tag's begins with '/'
    std::string href;  // as written
    bool hasHref = false;
    bool selfClosing = false;
};

// The tag at text[i], a '<'; i moves past it. False when the text ends
// inside it. Every character is looked at once, whatever the text holds.
bool ReadTag(const std::string& text, size_t& i, Tag& tag) {
    const size_t n = text.size();
    size_t p = i + 1;
    const size_t nameStart = p;
    if (p < n && text[p] == '/') ++p;
    while (p < n && !IsSpace(text[p]) && text[p] != '>' && text[p] != '/') ++p;
    tag.name = Lower(text.substr(nameStart, p - nameStart));
    for (;;) {
        p = SkipSpace(text, p);
        if (p >= n) return false;
        if (text[p] == '>') {
            i = p + 1;
            return true;
        }
        if (text[p] == '/') {
            if (p + 1 < n && text[p + 1] == '>') {
                tag.selfClosing = true;
                i = p + 2;
                return true;
            }
            ++p;
            continue;
        }
        const size_t attributeStart = p;
        while (p < n && !IsSpace(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/') ++p;
        const std::string attribute = Lower(text.substr(attributeStart, p - attributeStart));
        p = SkipSpace(text, p);
        if (p >= n || text[p] != '=') continue;  // an attribute without a value
        p = SkipSpace(text, p + 1);
        if (p >= n) return false;
        std::string value;
        if (text[p] == '"' || text[p] == '\'') {
            const size_t close = text.find(text[p], p + 1);
            if (close == std::string::npos) return false;
            value = text.substr(p + 1, close - p - 1);
            p = close + 1;
        } else {
            const size_t valueStart = p;
            while (p < n && !IsSpace(text[p]) && text[p] != '>') ++p;
            value = text.substr(valueStart, p - valueStart);
        }
        if (attribute == "href" && !tag.hasHref) {
            tag.href = std::move(value);
            tag.hasHref = true;
        }
    }
}

// The XML form. Tags are read wherever they stand; an ENTRY's REFs are
// those up to its end tag or to the next ENTRY or ENTRYREF.
ReferenceEntries ReadAsx(const std::string& text, const std::string& base) {
    ReferenceEntries entries;
    bool inEntry = false;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            const size_t end = text.find("-->", i + 4);
            if (end == std::string::npos) break;
            i = end + 3;
            continue;
        }
        Tag tag;
        if (!ReadTag(text, i, tag)) break;
        if (tag.name == "entry" || tag.name == "entryref") {
            if (entries.size() == kMaxEntries) break;
            ReferenceEntry& entry = entries.emplace_back();
            entry.isReferenceFile = tag.name == "entryref";
            if (entry.isReferenceFile && tag.hasHref) entry.address = Address(Decoded(tag.href), base);
            inEntry = !entry.isReferenceFile && !tag.selfClosing;
        } else if (tag.name == "/entry") {
            inEntry = false;
        } else if (tag.name == "ref" && inEntry && tag.hasHref) {
            std::string address = Address(Decoded(tag.href), base);
            if (address.empty()) continue;
            ReferenceEntry& entry = entries.back();
            if (entry.address.empty()) {
                entry.address = std::move(address);
            } else if (entry.fallbacks.size() < kMaxFallbacks) {
                entry.fallbacks.push_back(std::move(address));
            }
        }
    }
    // An entry none of whose REFs gave an address names nothing.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const ReferenceEntry& entry) { return entry.address.empty(); }),
                  entries.end());
    return entries;
}

bool IsRefKey(const std::string& key) {
    return key.size() > 3 && key.compare(0, 3, "ref") == 0 &&
           std::all_of(key.begin() + 3, key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The INI form: Ref1=, Ref2=, ... of the [Reference] section, in the
// file's order.
ReferenceEntries ReadIni(const std::string& text, const std::string& base) {
    ReferenceEntries entries;
    bool inReference = false;
    for (size_t i = 0; i < text.size() && entries.size() < kMaxEntries;) {
        const size_t end = std::min(text.find_first_of("\r\n", i), text.size());
        const std::string line = Trimmed(text.substr(i, end - i));
        i = end + 1;
        if (line.empty()) continue;
        if (line.front() == '[') {
            inReference = Lower(line) == "[reference]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inReference || equals == std::string::npos || !IsRefKey(Lower(Trimmed(line.substr(0, equals))))) continue;
        std::string address = Address(line.substr(equals + 1), base);
        if (!address.empty()) entries.push_back({std::move(address), false, {}});
    }
    return entries;
}

}  // namespace

bool IsReferenceFileAddress(const std::string& address) {
    std::string path = address.substr(0, address.find_first_of("?#"));
    const size_t authority = path.find("://");
    if (authority != std::string::npos) {
        const size_t slash = path.find('/', authority + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    if (path.size() < 4) return false;
    const std::string extension = Lower(path.substr(path.size() - 4));
    return extension == ".asx" || extension == ".wvx" || extension == ".wax";
}

bool LooksLikeReferenceFile(const std::string& bytes) {
    const std::string text = TextOf(bytes, kSniffed);
    size_t i = SkipSpace(text, 0);
    if (StartsWithNoCase(text, i, "<asx")) {
        i += 4;
        return i == text.size() || IsSpace(text[i]) || text[i] == '>' || text[i] == '/';
    }
    return StartsWithNoCase(text, i, "[reference]");
}

ReferenceEntries ReadReferenceFile(const std::string& bytes, const std::string& base) {
    const std::string text = TextOf(bytes, kMaxInput);
    const size_t start = SkipSpace(text, 0);
    return start < text.size() && text[start] == '[' ? ReadIni(text, base) : ReadAsx(text, base);
}

std::string ResolveAgainst(const std::string& base, const std::string& href) {
    const std::string scheme = SchemeOf(base);
    if (href.empty() || !SchemeOf(href).empty() || scheme.empty()) return href;
    if (href.rfind("//", 0) == 0) return scheme + ":" + href;
    const std::string file = base.substr(0, base.find_first_of("?#"));
    // Where the path begins: after the host, when the address has one.
    size_t path = scheme.size() + 1;
    if (file.compare(path, 2, "//") == 0) path = std::min(file.find('/', path + 2), file.size());
    if (href.front() == '/') return file.substr(0, path) + href;
    if (href.front() == '?') return file + href;
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash < path) return file.substr(0, path) + "/" + href;
    return file.substr(0, slash + 1) + href;
}

SplitEntries SplitPlayable(const ReferenceEntries& entries) {
    SplitEntries split;
    for (const ReferenceEntry& entry : entries) {
        const std::string address = FilmAddress(entry.address);
        if (!IsWebAddress(address)) {
            split.refused.push_back(entry);
            continue;
        }
        ReferenceEntry playable{address, entry.isReferenceFile, {}};
        for (const std::string& fallback : entry.fallbacks) {
            const std::string other = FilmAddress(fallback);
            if (IsWebAddress(other)) playable.fallbacks.push_back(other);
        }
        split.play.push_back(std::move(playable));
    }
    return split;
}

}  // namespace nilo::media
