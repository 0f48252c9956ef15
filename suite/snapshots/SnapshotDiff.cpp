/*
 * Turns the window kept around a snapshot's first difference into a unified diff. dtl compares the
 * snapshot's lines with the transcript's, and each hunk is headed with line numbers moved to the
 * snapshot's own. Its lines are then marked '-', '+' or ' ', and the body is capped at maxLines,
 * with notes for what was left out.
 */
#include <dtl/dtl.hpp>

#include "snapshots/Snapshots.hpp"

namespace zelk::suite {

std::vector<std::string> snapshotDiff(const SnapshotWindow& window, std::string_view snapshotName,
                                      std::size_t maxLines) {
    using Lines = std::vector<std::string>;
    dtl::Diff<std::string, Lines> diff(window.expected, window.actual);
    diff.compose();
    diff.composeUnifiedHunks();
    Lines body;
    // Hunk starts count from 1 within the window, so adding firstLine - 1 gives the files' line
    // numbers: with firstLine 40, a hunk starting at 1 is headed "@@ -40,". Only the starts are
    // shifted; b and d are lengths.
    const auto offset = static_cast<long long>(window.firstLine) - 1;
    for (const auto& hunk : diff.getUniHunks()) {
        body.push_back("@@ -" + std::to_string(hunk.a + offset) + "," + std::to_string(hunk.b) +
                       " +" + std::to_string(hunk.c + offset) + "," + std::to_string(hunk.d) +
                       " @@");
        for (const auto* part : {&hunk.common[0], &hunk.change, &hunk.common[1]}) {
            for (const auto& [line, info] : *part) {
                const char mark = info.type == dtl::SES_ADD      ? '+'
                                  : info.type == dtl::SES_DELETE ? '-'
                                                                 : ' ';
                body.push_back(mark + line);
            }
        }
    }
    Lines lines{"--- " + std::string(snapshotName), "+++ transcript"};
    const std::size_t shown = std::min(body.size(), maxLines);
    lines.insert(lines.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(shown));
    if (shown < body.size()) {
        lines.push_back("... and " + std::to_string(body.size() - shown) + " more diff lines");
    }
    if (window.cut) {
        lines.push_back("... (the files differ further: only " +
                        std::to_string(window.actual.size()) +
                        " lines from the first difference on are compared)");
    }
    return lines;
}

}  // namespace zelk::suite
