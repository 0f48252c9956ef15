/*
 * Writes the plain-text coverage report. It starts with one row per listed (state, event) pair
 * showing hits and the outcomes seen. Then come the reachable pairs never exercised, the outcomes
 * never seen, the unasserted fields, the obstacle flags never sent while moving, and two summary
 * fractions. Names are padded to fixed widths so the columns line up. Unseen outcomes of pairs
 * that were never hit are counted rather than listed again.
 */
#include <iomanip>
#include <sstream>
#include <string>

#include "reports/Reports.hpp"

namespace zelk::suite {
namespace {

constexpr std::size_t StateWidth = 27;
constexpr std::size_t EventWidth = 21;

// Pads to `width`, but always adds at least one space: with width 21, a 25-character name becomes
// 26 characters, so columns never run together.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    out.append(width > out.size() ? width - out.size() : 1, ' ');
    return out;
}

// The outcomes of one pair as "StandbyMode 3, ignored 1".
std::string outcomeList(const PairCounts& counts) {
    std::string text;
    // Outcomes follow the order of every<Outcome>(), and those with zero hits are skipped, e.g. "A
    // 3, B 1".
    for (const Outcome o : every<Outcome>()) {
        const std::uint64_t hits = counts.outcomes[o];
        if (hits == 0) {
            continue;
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += o.name();
        text += ' ';
        text += std::to_string(hits);
    }
    return text;
}

}  // namespace

void writeCoverageText(std::ostream& out, const CoverageView& view) {
    std::ostringstream text;
    text << "Transition coverage (state, event: hits, outcomes seen)\n";
    for (const ListedPair& pair : view.listed()) {
        const PairCounts& counts = view.data().pair(pair.state, pair.event);
        text << "  " << padded(pair.state.name(), StateWidth)
             << padded(eventName(pair.event), EventWidth) << std::setw(8) << counts.hits;
        // Pairs with no hits show only the zero count, since they have no outcomes.
        if (counts.hits > 0) {
            text << "  " << outcomeList(counts);
        }
        // Pairs the exploration did not reach are still listed, but flagged.
        if (!pair.reachable) {
            text << "  (not reachable by exploration)";
        }
        text << '\n';
    }
    text << "Reachable but never exercised:" << (view.missedPairs().empty() ? " none\n" : "\n");
    for (const ListedPair& pair : view.missedPairs()) {
        text << "  " << padded(pair.state.name(), StateWidth) << eventName(pair.event) << '\n';
    }
    // The outcomes of a pair never exercised are all unseen: that pair is listed once, above,
    // and its outcomes are counted here.
    text << "Outcomes never exercised:" << (view.unexercised().empty() ? " none\n" : "\n");
    std::size_t ofMissedPairs = 0;
    for (const OutcomeGap& gap : view.unexercised()) {
        // Every outcome of an unhit pair is unseen. Such gaps are counted instead of printed: a
        // missed pair with 3 outcomes adds 3 and prints nothing.
        if (view.data().pair(gap.state, gap.event).hits == 0) {
            ++ofMissedPairs;
            continue;
        }
        text << "  " << padded(gap.state.name(), StateWidth)
             << padded(eventName(gap.event), EventWidth) << "-> " << gap.outcome.name() << '\n';
    }
    if (ofMissedPairs > 0) {
        text << "  and the " << ofMissedPairs << " outcome" << (ofMissedPairs == 1 ? "" : "s")
             << " of the pairs never exercised, listed above\n";
    }
    text << "Expect fields never asserted:";
    const std::vector<Field>& fields = view.unassertedFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text << (i == 0 ? " " : ", ") << fields[i].name();
    }
    text << (fields.empty() ? " none\n" : "\n");
    text << "Obstacle flags never sent while the motor was moving:";
    // Unlike the fields, each flag goes on its own indented line.
    for (const Obstacle c : view.obstaclesNeverSentWhileMoving()) {
        text << "\n  " << c.name();
    }
    text << (view.obstaclesNeverSentWhileMoving().empty() ? " none\n" : "\n");
    text << "transitions covered: " << view.transitions().text() << '\n';
    text << "outcomes covered: " << view.outcomes().text() << '\n';
    out << text.str();
}

}  // namespace zelk::suite
