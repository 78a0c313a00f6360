#include "platform/gtk/media/subtitles.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

namespace nilo::media {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t npos = std::string_view::npos;

constexpr long kLastLineMs = 5000;  // how long the last line of a SAMI file shows

// Each search below starts where the one before it ended, or looks within
// one entry, so that reading a file is one pass over it however it is made.

// A reading's time: every step counts, and now and then the clock (and the
// stop flag) is looked at. Once spent it stays spent.
class Budget {
public:
    explicit Budget(const ReadLimits& limits) : m_deadline(limits.deadline), m_stop(limits.stop) {}

    bool Spent() {
        if (!m_spent && ++m_steps % kStepsPerLook == 0) Look();
        return m_spent;
    }
    bool SpentNow() {
        Look();
        return m_spent;
    }

private:
    static constexpr unsigned kStepsPerLook = 4096;  // the clock costs more than a step

    void Look() {
        m_spent = m_spent || (m_stop && m_stop->load(std::memory_order_relaxed)) || Clock::now() >= m_deadline;
    }

    Clock::time_point m_deadline;
    const std::atomic<bool>* m_stop;
    unsigned m_steps = 0;
    bool m_spent = false;
};

char LowerChar(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerChar(c);
    return lower;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Whether text is lower, a word in lower case, in any case.
bool EqualsInAnyCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (LowerChar(text[i]) != lower[i]) return false;
    return true;
}

std::string Converted(std::string_view bytes, const char* from) {
    gsize written = 0;
    std::unique_ptr<gchar, decltype(&g_free)> text(
        g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", from, nullptr, &written, nullptr), g_free);
    return text ? std::string(text.get(), written) : std::string();
}

// UTF-8, or the Korean code page (CP949, which holds EUC-KR), or UTF-16
// with its byte-order mark.
std::string Utf8Of(std::string_view bytes) {
    while (StartsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (StartsWith(bytes, "\xFF\xFE")) return Converted(bytes.substr(2), "UTF-16LE");
    if (StartsWith(bytes, "\xFE\xFF")) return Converted(bytes.substr(2), "UTF-16BE");
    if (g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) return std::string(bytes);
    std::string korean = Converted(bytes, "CP949");
    if (!korean.empty()) return korean;
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(bytes.data(), gssize(bytes.size())), g_free);
    return valid.get();
}

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// At most most bytes of UTF-8 text, ending at a whole character.
std::string Cut(std::string text, size_t most) {
    if (text.size() <= most) return text;
    size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
    {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};

// Markup as the viewer reads it: line breaks kept, tags dropped, entities
// written out, each line trimmed.
std::string PlainText(std::string_view markup, Budget& budget) {
    std::string text;
    text.reserve(markup.size());
    for (size_t i = 0; i < markup.size() && !budget.Spent();) {
        if (markup[i] == '<') {
            const size_t end = markup.find('>', i);
            if (end == npos) break;
            if (EqualsInAnyCase(markup.substr(i + 1, std::min<size_t>(2, end - i - 1)), "br")) text += '\n';
            i = end + 1;
        } else if (markup[i] == '&') {
            bool known = false;
            for (const auto& [entity, plain] : kEntities) {
                if (EqualsInAnyCase(markup.substr(i, entity.size()), entity)) {
                    text += plain;
                    i += entity.size();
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
    std::string lines;
    for (size_t from = 0; from <= text.size();) {
        size_t to = text.find('\n', from);
        if (to == npos) to = text.size();
        const std::string_view line = Trimmed(std::string_view(text).substr(from, to - from));
        if (!line.empty()) {
            if (!lines.empty()) lines += '\n';
            lines += line;
        }
        from = to + 1;
    }
    return lines;
}

// An attribute's value in a tag: name=value, name="value". The name is
// looked for in lower, the tag in lower case; the value is taken from tag.
std::string_view Attribute(std::string_view tag, std::string_view lower, std::string_view name) {
    for (size_t at = lower.find(name); at != npos; at = lower.find(name, at + 1)) {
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
    }
    return {};
}

// The class a SAMI file's Korean lines are in: the style whose language is
// Korean, else none. lower is the file in lower case.
std::string KoreanClass(std::string_view lower, Budget& budget) {
    const size_t styleStart = lower.find("<style"), styleEnd = lower.find("</style>");
    if (styleStart == npos || styleEnd == npos) return {};
    const std::string_view styles = lower.substr(styleStart, styleEnd - styleStart);
    // A class is named from a dot to the next '{', its rule runs to the next
    // '}'. Every dot before the same '{' names the same rule, so each rule
    // is looked at once, and each word is looked for from where it was last
    // found.
    struct Word {
        std::string_view text;
        size_t at;
    } words[] = {{"lang:ko", styles.find("lang:ko")}, {"lang: ko", styles.find("lang: ko")},
                 {"korean", styles.find("korean")}};
    size_t open = styles.find('{'), close = styles.find('}'), lookedAt = npos;
    for (size_t dot = styles.find('.'); dot != npos; dot = styles.find('.', dot + 1)) {
        if (budget.Spent()) return {};
        if (open < dot) open = styles.find('{', dot);
        if (close < dot) close = styles.find('}', dot);
        if (open == npos || close == npos) break;
        if (open > close || open == lookedAt) continue;
        lookedAt = open;
        for (Word& word : words) {
            if (word.at != npos && word.at < open) word.at = styles.find(word.text, open);
            if (word.at != npos && word.at + word.text.size() <= close)
                return std::string(Trimmed(styles.substr(dot + 1, open - dot - 1)));
        }
    }
    return {};
}

// A time in a file, kept far from overflowing when a line's end is added.
long Milliseconds(std::string_view digits) {
    return std::min(std::atol(std::string(digits).c_str()), LONG_MAX / 2);
}

std::vector<Cue> ParseSami(const std::string& text, const ReadLimits& limits, Budget& budget) {
    struct Sync {
        long start;
        std::string cls, text;
    };
    std::vector<Sync> syncs;
    const std::string lowerText = Lower(text);
    const std::string_view all(text), lower(lowerText);
    // The first "</body" at or after the tag being read; it only moves on.
    size_t bodyEnd = lower.find("</body");
    for (size_t at = lower.find("<sync"); at != npos;) {
        if (budget.Spent()) return {};
        const size_t tagEnd = lower.find('>', at);
        if (tagEnd == npos) break;
        const size_t next = lower.find("<sync", tagEnd);
        if (bodyEnd < tagEnd) bodyEnd = lower.find("</body", tagEnd);
        const size_t contentEnd = std::min({next, bodyEnd, text.size()});
        const std::string_view start = Attribute(all.substr(at, tagEnd - at), lower.substr(at, tagEnd - at), "start");
        std::string_view content = all.substr(tagEnd + 1, contentEnd - tagEnd - 1);
        std::string_view lowerContent = lower.substr(tagEnd + 1, contentEnd - tagEnd - 1);
        std::string cls;
        const size_t p = lowerContent.find("<p");
        if (p != npos) {
            const size_t pEnd = lowerContent.find('>', p);
            if (pEnd != npos) {
                const std::string_view pTag = lowerContent.substr(p, pEnd - p);
                cls = std::string(Attribute(pTag, pTag, "class"));
                content = content.substr(pEnd + 1);
            }
        }
        if (!start.empty() && std::isdigit(static_cast<unsigned char>(start[0]))) {
            if (syncs.size() == limits.mostEntries) return {};
            syncs.push_back({Milliseconds(start), std::move(cls), Cut(PlainText(content, budget), limits.longestText)});
        }
        at = next;
    }
    // The Korean class, else the class with the most lines.
    std::string chosen = KoreanClass(lower, budget);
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
    for (Sync& s : syncs)
        if (s.cls == chosen) mine.push_back(std::move(s));
    std::stable_sort(mine.begin(), mine.end(), [](const Sync& a, const Sync& b) { return a.start < b.start; });
    std::vector<Cue> cues;
    for (size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].text.empty()) continue;  // &nbsp;: the line before ends here
        const long end = i + 1 < mine.size() ? mine[i + 1].start : mine[i].start + kLastLineMs;
        if (end > mine[i].start) cues.push_back({mine[i].start, end, std::move(mine[i].text)});
    }
    return cues;
}

// "00:01:02,345" or "00:01:02.345" in milliseconds; -1 when it is not one.
long SrtTime(std::string_view text) {
    int h = 0, m = 0, s = 0, ms = 0;
    char separator = 0;
    if (std::sscanf(std::string(text).c_str(), " %d:%d:%d%c%d", &h, &m, &s, &separator, &ms) != 5) return -1;
    if (separator != ',' && separator != '.') return -1;
    return ((long(h) * 60 + m) * 60 + s) * 1000 + ms;
}

// A text's lines one at a time, each trimmed; "a\n" is "a" and "".
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(text) {}
    bool Next(std::string_view* line) {
        if (m_at > m_text.size()) return false;
        const size_t end = std::min(m_text.find('\n', m_at), m_text.size());
        *line = Trimmed(m_text.substr(m_at, end - m_at));
        m_at = end + 1;
        return true;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

std::vector<Cue> ParseSrt(const std::string& text, const ReadLimits& limits, Budget& budget) {
    std::vector<Cue> cues;
    Lines lines(text);
    std::string_view line;
    bool more = lines.Next(&line);
    while (more) {
        if (budget.Spent()) return {};
        const size_t arrow = line.find("-->");
        if (arrow == npos) {
            more = lines.Next(&line);
            continue;
        }
        const long start = SrtTime(line.substr(0, arrow)), end = SrtTime(line.substr(arrow + 3));
        std::string markup;
        while ((more = lines.Next(&line)) && !line.empty()) {
            if (budget.Spent()) return {};
            if (!markup.empty()) markup += "<br>";
            markup += line;
        }
        std::string plain = PlainText(markup, budget);
        if (start >= 0 && end > start && !plain.empty()) {
            if (cues.size() == limits.mostEntries) return {};
            cues.push_back({start, end, Cut(std::move(plain), limits.longestText)});
        }
    }
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.startMs < b.startMs; });
    return cues;
}

}  // namespace

std::vector<Cue> ParseSubtitles(const std::string& bytes, const ReadLimits& limits) {
    Budget budget(limits);
    if (bytes.size() > limits.longestFile || budget.SpentNow()) return {};
    const std::string text = Utf8Of(bytes);
    std::vector<Cue> cues = Lower(std::string_view(text).substr(0, 4096)).find("<sami") != npos
                                ? ParseSami(text, limits, budget)
                                : ParseSrt(text, limits, budget);
    // A reading cut short gives a part of the file: none of it is shown.
    if (budget.SpentNow()) return {};
    return cues;
}

std::string SubtitleText(const std::string& markup) {
    Budget unlimited{ReadLimits{}};
    return PlainText(Utf8Of(markup), unlimited);
}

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
