/*
 * Writes and reads the JSON coverage file of --coverage-json. writeCoverageFile renders a
 * CoverageView with the verdicts, the paths that were no scripts and the shard. readCoverageFile
 * bounds the file's kind and size, checks the format tag, and parse rebuilds a CoverageFile,
 * rejecting a file whose reachable pairs or outcomes differ from this build's exploration. The
 * current format names ids by id() and event words, the first format by display names; the writer
 * uses the current naming. A Reader keeps the first failure reason, so several lookups can be
 * checked at once.
 */
#include "coverage/CoverageFile.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace zelk::suite {
namespace {

using Json = nlohmann::ordered_json;
namespace keys = coverage_keys;

// A file is read whole: a suite of a million scripts writes about 300 MB. What is larger,
// or not a regular file (a FIFO, a device), is not read at all.
constexpr std::uintmax_t MaxFileBytes = std::uintmax_t{1} << 30;

// Builds an owning key of the object's key type, as find and operator[] take it.
Json::object_t::key_type key(std::string_view name) { return std::string(name); }

// The obstacle flags as the obstacle command takes them: "1 0 0".
std::string obstacleId(Obstacle obstacle) {
    // Example: flags {true, false, true} give "1 0 1".
    const std::array<bool, 3> flags = obstacle.flags();
    return std::string(flags[0] ? "1" : "0") + (flags[1] ? " 1" : " 0") + (flags[2] ? " 1" : " 0");
}

std::string eventId(Event event) { return std::string(sim::eventInfo(event).word); }

// How one format names each kind of id.
struct Naming {
    std::function<std::string(State)> state;
    std::function<std::string(Event)> event;
    std::function<std::string(Outcome)> outcome;
    std::function<std::string(Obstacle)> obstacle;
};

// The first format names everything by its display name; each table is built once on first use.
const Naming& namingOf(bool format1) {
    static const Naming current{[](State s) { return s.id(); }, eventId,
                                [](Outcome o) { return o.id(); }, obstacleId};
    static const Naming first{
        [](State s) { return s.name(); }, [](Event e) { return std::string(eventName(e)); },
        [](Outcome o) { return o.name(); }, [](Obstacle c) { return c.name(); }};
    return format1 ? first : current;
}

// A linear search comparing each id's name with the text; the first match wins, and an unknown
// name gives none.
template <typename Id>
std::optional<Id> idNamed(const std::string& name, const std::function<std::string(Id)>& nameOf) {
    for (const Id id : every<Id>()) {
        if (nameOf(id) == name) {
            return id;
        }
    }
    return std::nullopt;
}

// Reading with our own words for what is missing or wrong: each failure names the part.
class Reader {
public:
    explicit Reader(const Naming& naming) : naming_(naming) {}

    // The member `name` of `object`, which must be of `type`; null with the reason kept.
    const Json* member(const Json& object, std::string_view name, Json::value_t type,
                       std::string_view where) {
        const auto found = object.find(key(name));
        if (found == object.end()) {
            return wrong("\"" + std::string(name) + "\" is missing" + in(where));
        }
        // A non-negative signed integer is accepted where an unsigned one is asked for: 5 stored
        // as signed fits, -1 does not.
        const bool fits =
            found->type() == type ||
            (type == Json::value_t::number_unsigned &&
             found->type() == Json::value_t::number_integer && found->get<std::int64_t>() >= 0);
        if (!fits) {
            return wrong("\"" + std::string(name) + "\"" + in(where) + " is not " + typeName(type));
        }
        // Points into `object`, so it is valid only while that JSON lives.
        return &*found;
    }
    template <typename Id>
    std::optional<Id> id(const Json& value, const std::function<std::string(Id)>& nameOf,
                         std::string_view what, std::string_view where) {
        // A value of the wrong type records a reason and gives none, like an unknown name.
        if (!value.is_string()) {
            wrong(std::string(what) + in(where) + " is not text");
            return std::nullopt;
        }
        const std::optional<Id> found = idNamed<Id>(value.get<std::string>(), nameOf);
        if (!found) {
            wrong("it names " + std::string(what) + " this build does not know: \"" +
                  value.get<std::string>() + "\"" + in(where));
        }
        return found;
    }
    // Each index must be unsigned and below the count of scripts: with 3 scripts, [0,2] reads, [3]
    // fails; the order is kept as given.
    std::optional<Credit> credit(const Json& value, std::size_t scripts, std::string_view where) {
        Credit credit;
        for (const Json& index : value) {
            if (!index.is_number_unsigned()) {
                wrong("a script index" + in(where) + " is not a whole number");
                return std::nullopt;
            }
            const std::uint64_t at = index.get<std::uint64_t>();
            if (at >= scripts) {
                wrong("a script index" + in(where) + " is past its list of scripts");
                return std::nullopt;
            }
            credit.push_back(static_cast<std::uint32_t>(at));
        }
        return credit;
    }

    const Naming& naming() const { return naming_; }
    const std::string& reason() const { return reason_; }
    bool failed() const { return !reason_.empty(); }
    // Only the first reason is kept, so the message names the first thing wrong; returning null
    // lets member() return it directly.
    std::nullptr_t wrong(std::string reason) {
        if (reason_.empty()) {
            reason_ = std::move(reason);
        }
        return nullptr;
    }

private:
    static std::string in(std::string_view where) {
        return where.empty() ? std::string() : " in " + std::string(where);
    }
    // Any type not named here reads as "a whole number", the only numeric type member() is asked
    // for.
    static std::string typeName(Json::value_t type) {
        switch (type) {
            case Json::value_t::array:
                return "a list";
            case Json::value_t::object:
                return "an object";
            case Json::value_t::string:
                return "text";
            case Json::value_t::boolean:
                return "true or false";
            default:
                return "a whole number";
        }
    }

    const Naming& naming_;
    std::string reason_;
};

Result<CoverageFile> parse(const Json& json, const ReachableMachine& machine, bool format1) {
    Reader r(namingOf(format1));
    const Naming& naming = r.naming();
    CoverageFile read;
    // Turns the reason the Reader kept into the failed result.
    const auto failed = [&r]() -> Result<CoverageFile> { return fail(r.reason()); };
    const Json* scripts = r.member(json, keys::Scripts, Json::value_t::array, "");
    if (scripts == nullptr) {
        return failed();
    }
    for (const Json& script : *scripts) {
        if (!script.is_string()) {
            return fail("a path in \"scripts\" is not text");
        }
        read.scripts.push_back(script.get<std::string>());
    }
    const Json* transitions = r.member(json, keys::Transitions, Json::value_t::array, "");
    if (transitions == nullptr) {
        return failed();
    }
    // The reachable set it was measured against, pair by pair, must be this build's.
    std::set<std::pair<State, Event>> listed;
    for (const Json& t : *transitions) {
        constexpr std::string_view Where = "a transition";
        if (!t.is_object()) {
            return fail("a transition is not an object");
        }
        // All six are looked up before one check; the reason names the first missing or mistyped
        // one, in this order.
        const Json* stateName = r.member(t, keys::State, Json::value_t::string, Where);
        const Json* eventName = r.member(t, keys::Event, Json::value_t::string, Where);
        const Json* reachable = r.member(t, keys::Reachable, Json::value_t::boolean, Where);
        const Json* hits = r.member(t, keys::Hits, Json::value_t::number_unsigned, Where);
        const Json* outcomes = r.member(t, keys::Outcomes, Json::value_t::array, Where);
        const Json* reachableOutcomes =
            r.member(t, keys::ReachableOutcomes, Json::value_t::array, Where);
        if (r.failed()) {
            return failed();
        }
        const std::optional<State> s = r.id<State>(*stateName, naming.state, "a state", Where);
        const std::optional<Event> e = r.id<Event>(*eventName, naming.event, "an event", Where);
        if (!s || !e) {
            return failed();
        }
        // The listed reachable outcomes, as a flag per outcome, to compare whole with this build's
        // set.
        ById<Outcome, bool> reachableSet{};
        for (const Json& name : *reachableOutcomes) {
            const std::optional<Outcome> o =
                r.id<Outcome>(name, naming.outcome, "an outcome", Where);
            if (!o) {
                return failed();
            }
            reachableSet[*o] = true;
        }
        // Both the pair's reachable flag and its reachable outcomes must match, or the counts
        // would be judged against another machine.
        if (reachable->get<bool>() != machine.reachable[*s][*e] ||
            reachableSet != machine.outcomes[*s][*e]) {
            return fail(
                "it was measured against another reachable set (another build's "
                "exploration): " +
                s->name() + ", " + std::string(suite::eventName(*e)) + " differs");
        }
        // Recorded so the loop below can find reachable pairs the file lacks.
        listed.emplace(*s, *e);
        PairCounts& counts = read.data.pairs[*s][*e];
        // The pair's hits are taken as written, not summed from its outcomes.
        counts.hits = hits->get<std::uint64_t>();
        for (const Json& outcome : *outcomes) {
            constexpr std::string_view OutcomeWhere = "an outcome of a transition";
            if (!outcome.is_object()) {
                return fail("an outcome of a transition is not an object");
            }
            const Json* name =
                r.member(outcome, keys::Outcome, Json::value_t::string, OutcomeWhere);
            const Json* outcomeHits =
                r.member(outcome, keys::Hits, Json::value_t::number_unsigned, OutcomeWhere);
            const Json* credit =
                r.member(outcome, keys::Scripts, Json::value_t::array, OutcomeWhere);
            if (r.failed()) {
                return failed();
            }
            const std::optional<Outcome> o =
                r.id<Outcome>(*name, naming.outcome, "an outcome", OutcomeWhere);
            if (!o) {
                return failed();
            }
            // Outcomes the file does not list stay at zero hits and empty credit.
            counts.outcomes[*o] = outcomeHits->get<std::uint64_t>();
            std::optional<Credit> scriptsOf = r.credit(*credit, read.scripts.size(), OutcomeWhere);
            if (!scriptsOf) {
                return failed();
            }
            read.data.credit[*s][*e][*o] = std::move(*scriptsOf);
        }
    }
    // Every pair reachable in this build must be in the file; a listed pair that is unreachable in
    // both passes the check above.
    for (const State s : every<State>()) {
        for (const Event e : every<Event>()) {
            if (machine.reachable[s][e] && !listed.contains({s, e})) {
                return fail(
                    "it was measured against another reachable set (another build's "
                    "exploration): it lacks " +
                    s.name() + ", " + std::string(eventName(e)));
            }
        }
    }
    const Json* fields = r.member(json, keys::UnassertedFields, Json::value_t::array, "");
    const Json* obstacles = r.member(json, keys::ObstaclesNeverSent, Json::value_t::array, "");
    if (r.failed()) {
        return failed();
    }
    // The file lists what was never asserted, so all start asserted; a field name Field::named
    // does not know is skipped, not a failure.
    read.data.asserted.fill(true);
    for (const Json& field : *fields) {
        if (!field.is_string()) {
            return fail("a field in \"unasserted_fields\" is not text");
        }
        if (const std::optional<Field> f = Field::named(field.get<std::string>())) {
            read.data.asserted[*f] = false;
        }
    }
    // Likewise for obstacle flags, though here an unknown name fails.
    read.data.obstaclesWhileMoving.fill(true);
    for (const Json& name : *obstacles) {
        const std::optional<Obstacle> c =
            r.id<Obstacle>(name, naming.obstacle, "obstacle flags", keys::ObstaclesNeverSent);
        if (!c) {
            return failed();
        }
        read.data.obstaclesWhileMoving[*c] = false;
    }
    // Verdicts are optional, but when present there must be one per script, in the scripts' order.
    if (const auto found = json.find(key(keys::Verdicts)); found != json.end()) {
        if (!found->is_array() || found->size() != read.scripts.size()) {
            return fail("\"verdicts\" is not a list of one verdict per script");
        }
        for (const Json& verdict : *found) {
            if (!verdict.is_object()) {
                return fail("a verdict is not an object");
            }
            const Json* passed =
                r.member(verdict, keys::Passed, Json::value_t::boolean, "a verdict");
            if (passed == nullptr) {
                return failed();
            }
            StoredVerdict stored{passed->get<bool>(), {}};
            // The reason is optional; a value that is not text is ignored.
            if (const auto reason = verdict.find(key(keys::Reason));
                reason != verdict.end() && reason->is_string()) {
                stored.reason = reason->get<std::string>();
            }
            read.verdicts.push_back(std::move(stored));
        }
        // Tells an absent list from a present one, which may be empty when there are no scripts.
        read.hasVerdicts = true;
    }
    // Optional; a shard that is present must parse as K/N.
    if (const auto found = json.find(key(keys::Shard)); found != json.end()) {
        read.shard = found->is_string() ? parseShard(found->get<std::string>()) : std::nullopt;
        if (!read.shard) {
            return fail("\"" + std::string(keys::Shard) + "\" is not K/N");
        }
    }
    // Optional; each entry needs a text path and a text reason.
    if (const auto found = json.find(key(keys::NotScripts)); found != json.end()) {
        if (!found->is_array()) {
            return fail("\"" + std::string(keys::NotScripts) + "\" is not a list");
        }
        constexpr std::string_view Where = "a path that is no script";
        for (const Json& error : *found) {
            if (!error.is_object()) {
                return fail(std::string(Where) + " is not an object");
            }
            const Json* path = r.member(error, keys::Path, Json::value_t::string, Where);
            const Json* reason = r.member(error, keys::Reason, Json::value_t::string, Where);
            if (r.failed()) {
                return failed();
            }
            read.notScripts.push_back({path->get<std::string>(), reason->get<std::string>()});
        }
    }
    return read;
}

}  // namespace

void writeCoverageFile(std::ostream& out, const CoverageView& view,
                       const std::vector<StoredVerdict>& verdicts,
                       const std::vector<StoredPathError>& notScripts, ShardOf shard) {
    const CoverageData& data = view.data();
    const ReachableMachine& machine = view.machine();
    Json json;
    // The format tag readCoverageFile checks first.
    json[key(keys::Format)] = CoverageFormat;
    json[key(keys::Covered)] = view.transitions().covered;
    json[key(keys::Reachable)] = view.transitions().reachable;
    json[key(keys::Percent)] = view.transitions().percent();
    json[key(keys::OutcomesCovered)] = view.outcomes().covered;
    json[key(keys::OutcomesReachable)] = view.outcomes().reachable;
    json[key(keys::OutcomesPercent)] = view.outcomes().percent();
    Json transitions = Json::array();
    // Only listed pairs are written: an unreachable pair never hit is left out, which parse
    // accepts since it demands only reachable pairs.
    for (const ListedPair& pair : view.listed()) {
        const State s = pair.state;
        const Event e = pair.event;
        const PairCounts& counts = data.pair(s, e);
        Json outcomes = Json::array();
        Json reachableOutcomes = Json::array();
        for (const Outcome o : every<Outcome>()) {
            // An outcome is written with its hits and credit only if hit; its reachability goes
            // into a separate list.
            if (counts.outcomes[o] > 0) {
                outcomes.push_back({{key(keys::Outcome), o.id()},
                                    {key(keys::Hits), counts.outcomes[o]},
                                    {key(keys::Scripts), data.credit[s][e][o]}});
            }
            if (machine.outcomes[s][e][o]) {
                reachableOutcomes.push_back(o.id());
            }
        }
        transitions.push_back({{key(keys::State), s.id()},
                               {key(keys::Event), eventId(e)},
                               {key(keys::Reachable), pair.reachable},
                               {key(keys::Hits), counts.hits},
                               {key(keys::Scripts), data.pairCredit(s, e)},
                               {key(keys::Outcomes), std::move(outcomes)},
                               {key(keys::ReachableOutcomes), std::move(reachableOutcomes)}});
    }
    json[key(keys::Transitions)] = std::move(transitions);
    Json gaps = Json::array();
    for (const OutcomeGap& gap : view.unexercised()) {
        gaps.push_back({{key(keys::State), gap.state.id()},
                        {key(keys::Event), eventId(gap.event)},
                        {key(keys::Outcome), gap.outcome.id()}});
    }
    json[key(keys::UnexercisedOutcomes)] = std::move(gaps);
    Json fields = Json::array();
    for (const Field f : view.unassertedFields()) {
        fields.push_back(f.name());
    }
    json[key(keys::UnassertedFields)] = std::move(fields);
    Json obstacles = Json::array();
    for (const Obstacle c : view.obstaclesNeverSentWhileMoving()) {
        obstacles.push_back(obstacleId(c));
    }
    json[key(keys::ObstaclesNeverSent)] = std::move(obstacles);
    json[key(keys::Scripts)] = view.scripts();
    // With no scripts an empty list is still written, so a reader sees verdicts for an empty
    // suite; with scripts and no verdicts the key is left out.
    if (!verdicts.empty() || view.scripts().empty()) {
        Json list = Json::array();
        for (const StoredVerdict& verdict : verdicts) {
            Json one = {{key(keys::Passed), verdict.passed}};
            if (!verdict.passed) {
                one[key(keys::Reason)] = verdict.reason;
            }
            list.push_back(std::move(one));
        }
        json[key(keys::Verdicts)] = std::move(list);
    }
    if (!notScripts.empty()) {
        Json list = Json::array();
        for (const StoredPathError& error : notScripts) {
            list.push_back({{key(keys::Path), error.path}, {key(keys::Reason), error.reason}});
        }
        json[key(keys::NotScripts)] = std::move(list);
    }
    // The shard is written in every case; parse reads it back with parseShard.
    json[key(keys::Shard)] = shardText(shard);
    // Script paths are user data: bytes that are not UTF-8 become U+FFFD.
    out << json.dump(1, ' ', false, Json::error_handler_t::replace) << '\n';
}

Result<CoverageFile> readCoverageFile(const std::string& path, const ReachableMachine& machine) {
    const std::string expected =
        "not a coverage report of zelk_suite's (--coverage-json, whose \"" +
        std::string(keys::Format) + "\" is \"" + std::string(CoverageFormat) + "\", or \"" +
        std::string(CoverageFormat1) + "\" from before)";
    // Errors from status and file_size only skip their checks; a missing path is reported below by
    // the open failing.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // A FIFO or device is refused before opening, since reading it whole could block or never end.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return fail("not a regular file");
    }
    // A size that cannot be had is not checked here; over 1 GiB is refused before any read.
    if (const std::uintmax_t size = std::filesystem::file_size(path, ec);
        !ec && size > MaxFileBytes) {
        return fail("larger than the 1 GiB a coverage file may be");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail(std::string("cannot read it: ") + std::strerror(errno));
    }
    Json json;
    try {
        std::ostringstream text;
        text << in.rdbuf();
        // Parsing without exceptions gives a discarded value on a syntax error, tested below.
        json = Json::parse(text.str(), nullptr, false);
    } catch (const std::bad_alloc&) {
        return fail("too large to read in the memory this process may have");
    }
    if (json.is_discarded()) {
        return fail("not JSON: " + expected);
    }
    const auto format = json.is_object() ? json.find(key(keys::Format)) : json.end();
    // Only an object whose format is one of the two known tags is parsed further.
    if (!json.is_object() || format == json.end() || !format->is_string() ||
        (*format != CoverageFormat && *format != CoverageFormat1)) {
        return fail("no \"" + std::string(keys::Format) + "\" of a coverage report: " + expected);
    }
    // The first format selects the display-name naming for every id in parse.
    Result<CoverageFile> read = parse(json, machine, *format == CoverageFormat1);
    if (!read) {
        // Each parse failure is followed by what a coverage file is expected to be.
        return fail(read.reason() + ": " + expected);
    }
    return read;
}

}  // namespace zelk::suite
