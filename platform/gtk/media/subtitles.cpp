#include "platform/gtk/media/subtitles.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

namespace nilo::media {

namespace {

constexpr long kLastLineMs = 5000;  // how long the last line of a SAMI file shows

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Converted(const std::string& bytes, const char* from) {
    gsize written = 0;
    std::unique_ptr<gchar, decltype(&g_free)> text(
        g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", from, nullptr, &written, nullptr), g_free);
    return text ? std::string(text.get(), written) : std::string();
}

// UTF-8, or the Korean code page (CP949, which holds EUC-KR), or UTF-16
// with its byte-order mark.
std::string Utf8Of(const std::string& bytes) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return Utf8Of(bytes.substr(3));
    if (bytes.rfind("\xFF\xFE", 0) == 0) return Converted(bytes.substr(2), "UTF-16LE");
    if (bytes.rfind("\xFE\xFF", 0) == 0) return Converted(bytes.substr(2), "UTF-16BE");
    if (g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) return bytes;
    std::string korean = Converted(bytes, "CP949");
    if (!korean.empty()) return korean;
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(bytes.data(), gssize(bytes.size())), g_free);
    return valid.get();
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Markup as the viewer reads it: line breaks kept, tags dropped, entities
// written out, each line trimmed.
std::string PlainText(const std::string& markup) {
    std::string text;
    for (size_t i = 0; i < markup.size();) {
        if (markup[i] == '<') {
            const size_t end = markup.find('>', i);
            if (end == std::string::npos) break;
            const std::string tag = Lower(markup.substr(i + 1, end - i - 1));
            if (tag.rfind("br", 0) == 0) text += '\n';
            i = end + 1;
        } else if (markup[i] == '&') {
            static const std::pair<const char*, const char*> entities[] = {
                {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
            bool known = false;
            for (const auto& [entity, plain] : entities) {
                if (Lower(markup.substr(i, std::char_traits<char>::length(entity))) == entity) {
                    text += plain;
                    i += std::char_traits<char>::length(entity);
                    known = true;
                    break;
                }
            }
            if (!known) text += markup[i++];
        } else if (markup[i] == '\r' || markup[i] == '\n') {
            text += ' ';  // SAMI's own line breaks are <br>
            ++i;
        } else {
            text += markup[i++];
        }
    }
    std::string lines, line;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            const std::string trimmed = Trimmed(line);
            if (!trimmed.empty()) lines += (lines.empty() ? "" : "\n") + trimmed;
            line.clear();
        } else {
            line += text[i];
        }
    }
    return lines;
}

// An attribute's value in a tag: name=value, name="value".
std::string Attribute(const std::string& tag, const std::string& name) {
    const std::string lower = Lower(tag);
    size_t at = lower.find(name);
    while (at != std::string::npos) {
        size_t i = at + name.size();
        while (i < tag.size() && tag[i] == ' ') ++i;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && tag[i] == ' ') ++i;
            const bool quoted = i < tag.size() && (tag[i] == '"' || tag[i] == '\'');
            const size_t from = quoted ? i + 1 : i;
            size_t to = from;
            while (to < tag.size() && (quoted ? tag[to] != tag[i] : (tag[to] != ' ' && tag[to] != '>'))) ++to;
            return tag.substr(from, to - from);
        }
        at = lower.find(name, at + 1);
    }
    return {};
}

// The class a SAMI file's Korean lines are in: the style whose language is
// Korean, else a class named so (KRCC, KOKR), else none.
std::string KoreanClass(const std::string& text) {
    const std::string lower = Lower(text);
    const size_t styleStart = lower.find("<style"), styleEnd = lower.find("</style>");
    if (styleStart != std::string::npos && styleEnd != std::string::npos) {
        const std::string styles = lower.substr(styleStart, styleEnd - styleStart);
        for (size_t dot = styles.find('.'); dot != std::string::npos; dot = styles.find('.', dot + 1)) {
            const size_t open = styles.find('{', dot), close = styles.find('}', dot);
            if (open == std::string::npos || close == std::string::npos || open > close) continue;
            const std::string name = Trimmed(styles.substr(dot + 1, open - dot - 1));
            const std::string rule = styles.substr(open, close - open);
            if (rule.find("lang:ko") != std::string::npos || rule.find("lang: ko") != std::string::npos ||
                rule.find("korean") != std::string::npos)
                return name;
        }
    }
    return {};
}

std::vector<Cue> ParseSami(const std::string& text) {
    struct Sync {
        long start;
        std::string cls, text;
    };
    std::vector<Sync> syncs;
    const std::string lower = Lower(text);
    for (size_t at = lower.find("<sync"); at != std::string::npos;) {
        const size_t tagEnd = lower.find('>', at);
        if (tagEnd == std::string::npos) break;
        const size_t next = lower.find("<sync", tagEnd);
        const size_t bodyEnd = std::min({next, lower.find("</body", tagEnd), text.size()});
        const std::string start = Attribute(text.substr(at, tagEnd - at), "start");
        std::string content = text.substr(tagEnd + 1, bodyEnd - tagEnd - 1);
        std::string cls;
        const size_t p = Lower(content).find("<p");
        if (p != std::string::npos) {
            const size_t pEnd = content.find('>', p);
            if (pEnd != std::string::npos) {
                cls = Lower(Attribute(content.substr(p, pEnd - p), "class"));
                content = content.substr(pEnd + 1);
            }
        }
        if (!start.empty() && std::isdigit(static_cast<unsigned char>(start[0])))
            syncs.push_back({std::atol(start.c_str()), cls, PlainText(content)});
        at = next;
    }
    // The Korean class, else the class with the most lines.
    std::string chosen = KoreanClass(text);
    std::map<std::string, int> lines;
    for (const Sync& s : syncs) lines[s.cls] += !s.text.empty();
    if (!lines.count(chosen)) {
        for (const auto& [cls, count] : lines)
            if (cls.rfind("kr", 0) == 0 || cls.rfind("ko", 0) == 0) chosen = cls;
    }
    if (!lines.count(chosen)) {
        int most = -1;
        for (const auto& [cls, count] : lines)
            if (count > most) most = count, chosen = cls;
    }
    std::vector<Sync> mine;
    for (const Sync& s : syncs)
        if (s.cls == chosen) mine.push_back(s);
    std::stable_sort(mine.begin(), mine.end(), [](const Sync& a, const Sync& b) { return a.start < b.start; });
    std::vector<Cue> cues;
    for (size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].text.empty()) continue;  // &nbsp;: the line before ends here
        const long end = i + 1 < mine.size() ? mine[i + 1].start : mine[i].start + kLastLineMs;
        if (end > mine[i].start) cues.push_back({mine[i].start, end, mine[i].text});
    }
    return cues;
}

// "00:01:02,345" or "00:01:02.345" in milliseconds; -1 when it is not one.
long SrtTime(const std::string& text) {
    int h = 0, m = 0, s = 0, ms = 0;
    char separator = 0;
    if (std::sscanf(text.c_str(), " %d:%d:%d%c%d", &h, &m, &s, &separator, &ms) != 5) return -1;
    if (separator != ',' && separator != '.') return -1;
    return ((long(h) * 60 + m) * 60 + s) * 1000 + ms;
}

std::vector<Cue> ParseSrt(const std::string& text) {
    std::vector<Cue> cues;
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
        if (c == '\n') {
            lines.push_back(Trimmed(line));
            line.clear();
        } else {
            line += c;
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t arrow = lines[i].find("-->");
        if (arrow == std::string::npos) continue;
        const long start = SrtTime(lines[i].substr(0, arrow)), end = SrtTime(lines[i].substr(arrow + 3));
        std::string markup;
        size_t j = i + 1;
        for (; j < lines.size() && !lines[j].empty(); ++j) markup += (markup.empty() ? "" : "<br>") + lines[j];
        const std::string plain = PlainText(markup);
        if (start >= 0 && end > start && !plain.empty()) cues.push_back({start, end, plain});
        i = j;
    }
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.startMs < b.startMs; });
    return cues;
}

}  // namespace

std::vector<Cue> ParseSubtitles(const std::string& bytes) {
    const std::string text = Utf8Of(bytes);
    if (Lower(text.substr(0, 4096)).find("<sami") != std::string::npos) return ParseSami(text);
    return ParseSrt(text);
}

std::string SubtitleText(const std::string& markup) { return PlainText(Utf8Of(markup)); }

std::string CueAt(const std::vector<Cue>& cues, long ms) {
    std::string shown;
    for (const Cue& cue : cues) {
        if (cue.startMs > ms) break;
        if (ms < cue.endMs) shown += (shown.empty() ? "" : "\n") + cue.text;
    }
    return shown;
}

std::vector<std::string> SubtitleAddresses(const std::string& film) {
    const size_t tail = film.find_first_of("?#");
    const std::string address = film.substr(0, tail), rest = tail == std::string::npos ? "" : film.substr(tail);
    const size_t slash = address.rfind('/'), dot = address.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? address.substr(0, dot)
                                 : address;
    return {stem + ".smi" + rest, stem + ".srt" + rest};
}

}  // namespace nilo::media
