#include "foundation/LogLine.h"

#include <algorithm>
#include <vector>

namespace {

bool IsLogPathSeparator(char c) { return c == '/' || c == '\\'; }

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte range [first, last) of the folders a path may lose: from after
// its first folder to before the folder of its file.
struct Elidable {
    size_t first = 0;
    size_t last = 0;
    size_t Length() const { return last - first; }
};

// The paths of a line, found as runs of separators with no blank between
// them: "/a/b/c/d/name" gives the run of separators before a, b, c, d and
// name, and the folders b/c may go. A run holds at least four separators
// (a first folder, one folder to lose, the file's folder, the file).
std::vector<Elidable> ElidableFolders(std::string_view line)
{
    std::vector<Elidable> found;
    std::vector<size_t> run;
    auto endRun = [&] {
        if (run.size() >= 4)
            found.push_back({run[1] + 1, run[run.size() - 2]});
        run.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            endRun();
        } else if (IsLogPathSeparator(line[i])) {
            // Two separators together ("a//b") belong to one run as well.
            run.push_back(i);
        }
    }
    endRun();
    return found;
}

// Moves a cut position off the middle of a UTF-8 character: forward for
// the start of a cut, back for its end.
size_t StartOfCharacter(std::string_view text, size_t at)
{
    while (at < text.size() && IsContinuationByte(text[at]))
        ++at;
    return at;
}

size_t EndOfCharacter(std::string_view text, size_t at)
{
    while (at > 0 && at < text.size() && IsContinuationByte(text[at]))
        --at;
    return at;
}

} // namespace

std::string FitLogLine(std::string_view line, size_t limit)
{
    if (line.size() <= limit)
        return std::string(line);
    std::string text(line);
    // The longest paths lose their middle folders first, each what the line
    // still has too much or all its middle folders; the cuts are planned on
    // the line as it is and made from its end back, so each range keeps its
    // place until it is cut.
    std::vector<Elidable> paths = ElidableFolders(text);
    std::stable_sort(paths.begin(), paths.end(),
                     [](const Elidable& a, const Elidable& b) { return a.Length() > b.Length(); });
    std::vector<Elidable> cuts;
    size_t excess = text.size() - limit;
    for (const Elidable& path : paths) {
        if (excess == 0)
            break;
        const size_t cut = std::min(path.Length(), excess + kElision.size());
        const size_t from = StartOfCharacter(text, path.first + (path.Length() - cut) / 2);
        const size_t to = EndOfCharacter(text, std::min(from + cut, path.last));
        if (to <= from + kElision.size())
            continue;
        cuts.push_back({from, to});
        excess -= std::min(excess, to - from - kElision.size());
    }
    std::sort(cuts.begin(), cuts.end(), [](const Elidable& a, const Elidable& b) { return a.first > b.first; });
    for (const Elidable& cut : cuts)
        text.replace(cut.first, cut.Length(), kElision);
    if (text.size() <= limit)
        return text;
    // Still too long: the middle of the line goes, its start and end stay.
    if (limit <= kElision.size())
        return std::string(text.substr(0, EndOfCharacter(text, limit)));
    const size_t keep = limit - kElision.size();
    const size_t head = EndOfCharacter(text, keep / 2);
    const size_t tail = StartOfCharacter(text, text.size() - (keep - head));
    return text.substr(0, head) + std::string(kElision) + text.substr(tail);
}

std::string FitLogLineAt(std::string_view line, std::string_view part, size_t limit)
{
    constexpr size_t kShortestPart = 24;
    const size_t at = line.find(part);
    if (line.size() <= limit || at == std::string_view::npos || part.empty())
        return FitLogLine(line, limit);
    const size_t rest = line.size() - part.size();
    const size_t room = rest + kShortestPart < limit ? limit - rest : kShortestPart;
    std::string fitted(line.substr(0, at));
    fitted += FitLogLine(part, room);
    fitted += line.substr(at + part.size());
    return FitLogLine(fitted, limit);
}
