/*
 * Writes a fault analysis as JSON, and reads the shard files of one analysis back into a single
 * merged result. `writeFaultsFile` emits the counts, one object per fault whose keys depend on its
 * status, the shard as text, and any failing scripts. `mergeFaultFiles` indexes this build's
 * faults by id and by their position in `builtFaults()`. It then reads each path through
 * `readFaultFile`, which checks the format, the fault list, the shard and the failing entries, and
 * resolves every fault id against that index. The merge refuses a fault that appears in two files,
 * asks `checkShardsWhole` whether the shards make one run, and returns either the faults in build
 * order or only the failing scripts.
 */
#include "faults/FaultsFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "coverage/Exploration.hpp"

namespace zelk::suite {
namespace {

using Json = nlohmann::ordered_json;
namespace keys = fault_keys;

// Lookups and assignments on `ordered_json` take the object's key type, so each `string_view` key
// constant is turned into a `std::string` here.
Json::object_t::key_type key(std::string_view name) { return std::string(name); }

// Reading is bounded as for coverage files: a whole analysis is some hundreds of kilobytes.
constexpr std::uintmax_t MaxFileBytes = std::uintmax_t{1} << 30;

// This is the inverse of `faultStatusName` over the four statuses. A name matching none of them
// gives nullopt, which the reader reports as an error quoting the text.
std::optional<FaultStatus> statusNamed(std::string_view name) {
    for (const FaultStatus status : {FaultStatus::Killed, FaultStatus::Survived,
                                     FaultStatus::NotReached, FaultStatus::Equivalent}) {
        if (faultStatusName(status) == name) {
            return status;
        }
    }
    return std::nullopt;
}

// This is what one file holds once it has been checked. `shard` stays empty when the file has no
// shard key, and `failing` stays empty when it has no failing list.
struct FaultFile {
    std::vector<FaultResult> faults;
    std::optional<ShardOf> shard;
    std::vector<StoredPathError> failing;
};

// On failure this returns a reason without the path, because `mergeFaultFiles` adds the path in
// front of it.
Result<FaultFile> readFaultFile(const std::string& path,
                                const std::map<std::string, PlantedFault>& known) {
    const std::string expected = "not a fault analysis of zelk_suite's (--faults-json, whose \"" +
                                 std::string(keys::Format) + "\" is \"" +
                                 std::string(FaultsFormat) + "\")";
    std::error_code ec;
    // The error code is taken and not checked. A missing path is therefore not rejected here; the
    // open below fails instead and reports the `errno` text.
    const std::filesystem::file_status type = std::filesystem::status(path, ec);
    if (std::filesystem::exists(type) && !std::filesystem::is_regular_file(type)) {
        return fail("not a regular file");
    }
    // If the size cannot be read, `ec` is set and this check is skipped. Only a known size above 1
    // << 30 bytes (1073741824) fails.
    if (const std::uintmax_t size = std::filesystem::file_size(path, ec);
        !ec && size > MaxFileBytes) {
        return fail("larger than the 1 GiB a fault file may be");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail(std::string("cannot read it: ") + std::strerror(errno));
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    // With exceptions turned off, malformed input gives a discarded value instead of throwing, so
    // it becomes an ordinary failure.
    const Json json = Json::parse(contents.str(), nullptr, false);
    if (json.is_discarded()) {
        return fail("not JSON: " + expected);
    }
    // A top-level array or scalar is treated the same as an object that lacks the format key.
    const auto format = json.is_object() ? json.find(key(keys::Format)) : json.end();
    if (format == json.end() || !format->is_string() || *format != FaultsFormat) {
        return fail("no \"" + std::string(keys::Format) + "\" of a fault analysis: " + expected);
    }
    // The format check has passed, so `json` is an object and `find` can be used directly.
    const auto faults = json.find(key(keys::Faults));
    if (faults == json.end() || !faults->is_array()) {
        return fail("\"" + std::string(keys::Faults) + "\" is missing or not a list: " + expected);
    }
    FaultFile file;
    if (const auto shard = json.find(key(keys::Shard)); shard != json.end()) {
        // When the key is present, a non-string value or text that `parseShard` rejects fails the
        // read. An absent key is not an error.
        file.shard = shard->is_string() ? parseShard(shard->get<std::string>()) : std::nullopt;
        if (!file.shard) {
            return fail("\"" + std::string(keys::Shard) + "\" is not K/N");
        }
    }
    if (const auto failing = json.find(key(keys::Failing)); failing != json.end()) {
        if (!failing->is_array()) {
            return fail("\"" + std::string(keys::Failing) + "\" is not a list");
        }
        // Each entry must be an object with a string path and a string reason. Any other keys are
        // ignored.
        for (const Json& script : *failing) {
            const auto where = script.is_object() ? script.find(key(keys::Path)) : script.end();
            const auto reason = script.is_object() ? script.find(key(keys::Reason)) : script.end();
            if (where == script.end() || !where->is_string() || reason == script.end() ||
                !reason->is_string()) {
                return fail("a failing script without its \"" + std::string(keys::Path) +
                            "\" and \"" + std::string(keys::Reason) + "\"");
            }
            file.failing.push_back({where->get<std::string>(), reason->get<std::string>()});
        }
    }
    std::vector<FaultResult>& read = file.faults;
    for (const Json& entry : *faults) {
        // This returns nullopt both when the key is missing and when its value is not a string, so
        // the checks below treat the two cases alike.
        const auto text = [&](std::string_view name) -> std::optional<std::string> {
            const auto found = entry.is_object() ? entry.find(key(name)) : entry.end();
            if (found == entry.end() || !found->is_string()) {
                return std::nullopt;
            }
            return found->get<std::string>();
        };
        const std::optional<std::string> id = text(keys::Id);
        const std::optional<std::string> statusText = text(keys::Status);
        if (!id || !statusText) {
            return fail("a fault without its \"" + std::string(keys::Id) + "\" or \"" +
                        std::string(keys::Status) + "\": " + expected);
        }
        // Ids are matched against the faults this build plants. A file written by a build with a
        // different fault list stops the merge here.
        const auto fault = known.find(*id);
        if (fault == known.end()) {
            return fail("it names a fault this build does not know: \"" + *id + "\"");
        }
        const std::optional<FaultStatus> status = statusNamed(*statusText);
        if (!status) {
            return fail("a fault's \"" + std::string(keys::Status) +
                        "\" is not one of killed, "
                        "survived, not reached, equivalent: \"" +
                        *statusText + "\"");
        }
        FaultResult result;
        result.fault = fault->second;
        result.status = *status;
        // The writer puts `killed_by` and `line` only on killed faults, and `reached_by` only on
        // survived ones. These keys are therefore optional here, and a missing or mistyped value
        // leaves the default. A negative or fractional line is ignored.
        result.killedBy = text(keys::KilledBy).value_or("");
        if (const auto line = entry.find(key(keys::Line));
            line != entry.end() && line->is_number_unsigned()) {
            result.line = line->get<std::uint64_t>();
        }
        if (const auto fields = entry.find(key(keys::Fields));
            fields != entry.end() && fields->is_array()) {
            for (const Json& name : *fields) {
                if (name.is_string()) {
                    // A field name that `Field::named` does not know is dropped without an error.
                    if (const std::optional<Field> field = Field::named(name.get<std::string>())) {
                        result.fields.push_back(*field);
                    }
                }
            }
        }
        if (const auto reached = entry.find(key(keys::ReachedBy));
            reached != entry.end() && reached->is_array()) {
            for (const Json& script : *reached) {
                if (script.is_string()) {
                    result.reachedBy.push_back(script.get<std::string>());
                }
            }
        }
        read.push_back(std::move(result));
    }
    return file;
}

}  // namespace

// `ordered_json` keeps insertion order, so the output lists the format and counts first, then the
// faults, then the shard.
void writeFaultsFile(std::ostream& out, const std::vector<FaultResult>& faults, ShardOf shard,
                     const std::vector<StoredPathError>& failing) {
    const FaultCounts counts = countFaults(faults);
    Json json;
    json[key(keys::Format)] = FaultsFormat;
    json[key(keys::Killed)] = counts.killed;
    json[key(keys::Total)] = counts.total();
    json[key(keys::Survived)] = counts.survived;
    json[key(keys::NotReached)] = counts.notReached;
    json[key(keys::Equivalent)] = counts.equivalent;
    json[key(keys::Percent)] = counts.percent();
    Json list = Json::array();
    for (const FaultResult& result : faults) {
        const PlantedFault& fault = result.fault;
        Json one = {{key(keys::Id), fault.id()},
                    {key(keys::Name), fault.name()},
                    {key(keys::State), fault.state.id()},
                    {key(keys::Event), std::string(sim::eventInfo(fault.event).word)},
                    {key(keys::Outcome), fault.outcome.id()},
                    {key(keys::Kind), std::string(faultClassName(fault.kind()))},
                    {key(keys::Description), fault.description()},
                    {key(keys::Status), std::string(faultStatusName(result.status))}};
        // These status-dependent keys mirror the optional reads in `readFaultFile`.
        if (result.status == FaultStatus::Killed) {
            one[key(keys::KilledBy)] = result.killedBy;
            one[key(keys::Line)] = result.line;
        }
        Json fields = Json::array();
        for (const Field field : result.fields) {
            fields.push_back(std::string(field.name()));
        }
        one[key(keys::Fields)] = std::move(fields);
        if (result.status == FaultStatus::Survived) {
            one[key(keys::ReachedBy)] = result.reachedBy;
        }
        list.push_back(std::move(one));
    }
    json[key(keys::Faults)] = std::move(list);
    json[key(keys::Shard)] = shardText(shard);
    // The list is left out when it is empty, and the reader treats a missing list as no failing
    // scripts.
    if (!failing.empty()) {
        Json scripts = Json::array();
        for (const StoredPathError& script : failing) {
            scripts.push_back({{key(keys::Path), script.path}, {key(keys::Reason), script.reason}});
        }
        json[key(keys::Failing)] = std::move(scripts);
    }
    // Script paths are user data: bytes that are not UTF-8 become U+FFFD.
    out << json.dump(1, ' ', false, Json::error_handler_t::replace) << '\n';
}

Result<MergedFaults> mergeFaultFiles(const std::vector<std::string>& paths) {
    // `known` resolves ids while reading, and `order` gives each fault's index in `builtFaults()`.
    // The merged result therefore follows build order, whatever order the paths come in.
    const std::vector<KnownFault>& all = builtFaults();
    std::map<std::string, PlantedFault> known;
    std::map<std::string, std::size_t> order;
    for (std::size_t i = 0; i < all.size(); ++i) {
        known.emplace(all[i].fault.id(), all[i].fault);
        order.emplace(all[i].fault.id(), i);
    }
    // Entries are keyed by build index, and each keeps the path it came from so that an overlap
    // can name both files.
    std::map<std::size_t, std::pair<FaultResult, std::string>> merged;  // by fault order
    std::vector<ShardFile> shards;
    // Keying by path collapses a script reported by several shards into one entry. `emplace` keeps
    // the first reason, and the map leaves the paths sorted.
    std::map<std::string, std::string> failing;  // every shard runs the whole suite
    for (const std::string& path : paths) {
        Result<FaultFile> read = readFaultFile(path, known);
        if (!read) {
            return fail(path + ": " + read.reason());
        }
        shards.push_back({path, read->shard});
        for (StoredPathError& script : read->failing) {
            failing.emplace(std::move(script.path), std::move(script.reason));
        }
        for (FaultResult& result : read->faults) {
            // `at` cannot throw here, because `readFaultFile` already rejected any id missing from
            // `known`, and `known` and `order` hold the same ids.
            const std::size_t at = order.at(result.fault.id());
            if (const auto [it, added] = merged.emplace(at, std::make_pair(result, path)); !added) {
                return fail("the fault " + result.fault.name() + " is in both " +
                            it->second.second + " and " + path + " (overlapping shards)");
            }
        }
    }
    // A reason from `checkShardsWhole` fails the whole merge. Its warnings are carried onto the
    // successful result further down.
    Status whole = checkShardsWhole(shards);
    if (!whole) {
        return fail(whole.reason());
    }
    MergedFaults result;
    for (auto& [path, reason] : failing) {
        result.failing.push_back({path, std::move(reason)});
    }
    // The count is checked only when no script failed. For example, with 40 built faults and files
    // holding 30, the merge fails with "30 of the 40".
    if (result.failing.empty() && merged.size() != all.size()) {
        return fail("the files hold " + std::to_string(merged.size()) + " of the " +
                    std::to_string(all.size()) + " faults: a shard is missing");
    }
    // When scripts failed, `faults` stays empty even if some files held faults, as the header's
    // `MergedFaults` describes.
    if (result.failing.empty()) {
        result.faults.reserve(merged.size());
        for (auto& [at, entry] : merged) {
            result.faults.push_back(std::move(entry.first));
        }
    }
    Result<MergedFaults> done(std::move(result));
    for (const std::string& warning : whole.warnings()) {
        done.warn(warning);
    }
    return done;
}

}  // namespace zelk::suite
