#include "LinePlans.hpp"

#include <cstring>

namespace zelk::sim {

bool LinePlan::record(std::string_view line, const TokenList& tokens) {
    if (line.size() > LongestLine) {
        return false;
    }
    text.fill('\0');
    std::memcpy(text.data(), line.data(), line.size());
    size = line.size();
    tokenCount = tokens.size();
    for (std::size_t i = 0; i < std::min(tokens.size(), TokenList::Capacity); ++i) {
        tokenAt[i] = static_cast<std::uint8_t>(tokens[i].data() - line.data());
        tokenSize[i] = static_cast<std::uint8_t>(tokens[i].size());
    }
    return true;
}

void LinePlan::learn(const Command* entry, const Reply& reply) {
    command = entry;
    const auto keepRejection = [this, &reply] {
        rejection.clear();
        rejection.put(reply.message);
        rejection.put(reply.argument);
        rejection.put('\n');
        // What does not fit is not planned: the line is rejected afresh each time.
        kind = rejection.overflowed() ? Kind::Unplannable : Kind::Rejected;
    };
    // An unknown command's rejection depends on the text alone, so it is kept as well.
    const bool unknown = entry == nullptr;
    if (!unknown && entry->planning == Planning::Never) {
        kind = Kind::Unplannable;
    } else if (unknown || reply.kind == Reply::Kind::Rejected) {
        keepRejection();
    } else if (const auto* plain = std::get_if<EventAction>(&entry->action)) {
        kind = Kind::Event;
        event = *plain;
    } else if (entry->planning == Planning::ByState) {
        kind = Kind::ByState;
        answers[0].known = false;
        answers[1].known = false;
    } else {
        kind = Kind::Tokens;
        handler = std::get<Handler>(entry->action);
    }
}

}  // namespace zelk::sim
