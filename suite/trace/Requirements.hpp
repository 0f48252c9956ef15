#pragma once

// The list of requirements a suite is traced to (--requirements FILE): a CSV file with the
// columns id,title[,text] (RFC 4180 quoting, read with libcsv), or a ReqIF 1.2 file as DOORS,
// Polarion and Simulink Requirements exchange them (read with pugixml). In ReqIF a requirement
// is a SPEC-OBJECT: its ID is the value of the attribute whose definition is named
// ReqIF.ForeignID (its IDENTIFIER when it has none), its title ReqIF.Name, its text ReqIF.Text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::suite {

struct Requirement {
    std::string id;
    std::string title;
    std::string text;
    std::uint64_t line = 0;  // where the file gives it
};

struct RequirementList {
    std::string path;
    std::vector<Requirement> items;  // in the file's order, each ID once
    // The requirement with the ID, or null.
    const Requirement* find(std::string_view id) const;
};

// What a requirements file held, and each of its mistakes as "FILE:LINE: error: MESSAGE"
// (a duplicate ID, a row without one, a file that does not parse), in the file's order.
struct RequirementsRead {
    RequirementList list;
    std::vector<std::string> errors;
};

// The largest requirements file read: a larger one is refused, never read to its end.
inline constexpr std::size_t MaxRequirementsBytes = std::size_t{64} << 20;

// Reads `path`: ReqIF when its name ends in .reqif or .xml, or its first byte past blanks and
// a byte-order mark is '<'; CSV otherwise.
RequirementsRead readRequirements(const std::string& path);

// The same from a text in hand; `path` only names it in the errors.
RequirementsRead readRequirementsCsv(std::string_view text, const std::string& path);
RequirementsRead readRequirementsReqif(std::string_view text, const std::string& path);

}  // namespace zelk::suite
