/*
 * Reduces free-form sub-agent output to short strings and verdicts by substring search over fixed
 * Chinese and English word lists, with no parsing beyond sentence splitting. sentences and
 * first_nonempty_line cut text into candidates, and extract_risk_summary and
 * extract_final_consensus each pick one candidate. compact_conflict_detail and
 * compact_aggregate_output chain those pickers with different priorities and fall back to the
 * first non-blank line. English words are matched against lower-cased text, so their case does not
 * matter.
 */
#include "agents/summary_compactor.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "text.hpp"

namespace zovane::runtime::agents::summary_compactor {

namespace text = platform::text;

namespace {

// Matched as plain substrings, so "errors" or "risky" also count.
constexpr std::array<std::string_view, 12> risk_words{"风险", "阻塞", "失败", "错误",    "冲突",    "回归",
                                                      "risk", "blocked", "failed", "error", "conflict", "regression"};
constexpr std::array<std::string_view, 5> contrast_markers{"但", "不过", "然而", " but ", " however "};
constexpr std::array<std::string_view, 9> sentence_ends{"\n", ".", "!", "?", ";", "。", "！", "？", "；"};
constexpr std::array<std::string_view, 17> negative_words{
    "fail",   "failed", "failure", "error", "cannot", "can't", "unable", "blocked", "regression",
    "broken", "conflict", "风险",  "失败",  "错误",   "阻塞",  "回归",   "冲突"};
constexpr std::array<std::string_view, 13> positive_words{"pass",  "passed", "success",    "successful", "done",
                                                          "completed", "ready", "approved", "looks good", "完成",
                                                          "通过",  "成功",   "可用"};
constexpr std::array<std::string_view, 6> consensus_words{"任务完成", "完成", "失败", "阻塞", "error", "failed"};

template <std::size_t N>
bool contains_any(std::string_view s, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != s.npos; });
}

// The pieces between sentence ends (every end is a single separator, whatever its length).
std::vector<std::string_view> sentences(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        // At each byte the ends are tried in array order, and the first match is consumed whole,
        // so "。" advances three bytes at once.
        for (auto end : sentence_ends) {
            if (s.substr(i).starts_with(end)) {
                len = end.size();
                break;
            }
        }
        if (len) {
            out.push_back(s.substr(start, i - start));
            i += len;
            start = i;
        } else {
            ++i;
        }
    }
    // The tail after the last end is always pushed. "a.b" gives "a" and "b", while "a." gives "a"
    // and an empty piece that callers skip after trimming.
    out.push_back(s.substr(start));
    return out;
}

std::string first_nonempty_line(std::string_view s) {
    std::size_t start = 0;
    // The <= lets a final line without a newline still be read. Once end reaches s.size(), start
    // becomes s.size() + 1 and the loop ends.
    while (start <= s.size()) {
        auto end = s.find('\n', start);
        if (end == s.npos) end = s.size();
        auto line = s.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto t = text::trim(line);
        if (!t.empty()) return std::string(t);
        start = end + 1;
    }
    return {};
}

bool is_generic_conclusion(std::string_view s) {
    return s.find("任务完成") != s.npos || s == "规划完成，等待执行" || s == "已完成" || s == "完成";
}

}  // namespace

std::optional<std::string> normalized_output(std::string_view s) {
    // Cuts at the first "final=", then at the first "结论：" in what remains. Whitespace runs then
    // collapse to single spaces, so "x final=  ok\n done" becomes "ok done". Input that is only
    // whitespace gives nullopt.
    if (auto p = s.find("final="); p != s.npos) s = s.substr(p + 6);
    if (auto p = s.find("结论："); p != s.npos) s = s.substr(p + std::string_view("结论：").size());
    std::string out;
    for (auto piece : text::split_whitespace(s)) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> extract_risk_summary(std::string_view s) {
    const auto trimmed = text::trim(s);
    if (trimmed.empty()) return std::nullopt;
    // The whole text is screened first, so text with no risk word returns nullopt without being
    // split.
    if (!contains_any(text::to_lower(trimmed), risk_words)) return std::nullopt;
    std::string_view choice = trimmed;
    for (auto sentence : sentences(trimmed)) {
        const auto t = text::trim(sentence);
        if (t.empty()) continue;
        if (contains_any(text::to_lower(t), risk_words)) {
            choice = t;
            break;
        }
    }
    if (choice.starts_with("- ") || choice.starts_with("* ")) choice = text::trim(choice.substr(2));
    // Markers are tried in list order, not by their position in the text, and the first one found
    // decides. For example, "Tests pass but risk of regression remains" yields "but risk of
    // regression remains".
    for (auto marker : contrast_markers) {
        const auto p = choice.find(marker);
        if (p == choice.npos) continue;
        const auto cut = text::trim(choice.substr(p));
        if (!cut.empty()) return std::string(cut);
        break;
    }
    if (choice.empty()) return std::nullopt;
    return std::string(choice);
}

std::optional<OutputPolarity> detect_output_polarity(std::string_view s) {
    const auto lower = text::to_lower(s);
    // Negative words win over positive ones: "passed with one error" is Negative.
    if (contains_any(lower, negative_words)) return OutputPolarity::Negative;
    if (contains_any(lower, positive_words)) return OutputPolarity::Positive;
    if (lower.find("已修复") != lower.npos) return OutputPolarity::Positive;
    return std::nullopt;
}

std::optional<std::string> extract_final_consensus(std::string_view s) {
    std::string_view candidate;
    // Takes what follows the last "。". When the text ends with "。" or has none, the part after the
    // last '.' is tried instead, so "Step one. 任务完成" gives "任务完成".
    if (auto p = s.rfind("。"); p != s.npos) candidate = text::trim(s.substr(p + std::string_view("。").size()));
    if (candidate.empty()) {
        const auto p = s.rfind('.');
        if (p == s.npos) return std::nullopt;
        candidate = text::trim(s.substr(p + 1));
    }
    if (candidate.empty()) return std::nullopt;
    if (!contains_any(candidate, consensus_words)) return std::nullopt;
    return std::string(candidate);
}

std::string compact_conflict_detail(std::string_view s) {
    const auto t = text::trim(s);
    if (t.empty()) return {};
    // Token-like details such as "mode=fast" or "a/b", with no spaces, newlines or periods, are
    // returned whole before any sentence is picked.
    const bool assignment = (t.find('=') != t.npos || t.find('/') != t.npos) && t.find(' ') == t.npos &&
                            t.find('\n') == t.npos && t.find("。") == t.npos && t.find('.') == t.npos;
    if (assignment) return std::string(t);
    if (auto risk = extract_risk_summary(t)) return *risk;
    if (auto consensus = extract_final_consensus(t)) {
        const auto c = text::trim(*consensus);
        if (!c.empty()) return std::string(c);
    }
    return first_nonempty_line(t);
}

std::string compact_aggregate_output(std::string_view s) {
    const auto t = text::trim(s);
    if (t.empty()) return {};
    if (auto risk = extract_risk_summary(t)) return *risk;
    std::string first;
    for (auto sentence : sentences(t)) {
        const auto st = text::trim(sentence);
        if (!st.empty()) {
            first = std::string(st);
            break;
        }
    }
    const auto consensus_raw = extract_final_consensus(t);
    const std::string consensus = consensus_raw ? std::string(text::trim(*consensus_raw)) : std::string();
    // A generic consensus such as "完成" gives way to the first sentence when that sentence differs
    // and is at least 12 characters by text::char_count. Otherwise the consensus, when present, is
    // preferred.
    if (consensus_raw && first != consensus && text::char_count(first) >= 12 && is_generic_conclusion(consensus))
        return first;
    if (consensus_raw && !consensus.empty()) return consensus;
    return first_nonempty_line(t);
}

}  // namespace zovane::runtime::agents::summary_compactor
