/*
 * Reads a requirements list and reports its mistakes as "PATH:LINE: error: MESSAGE" strings beside
 * what it could read. readRequirements loads the whole file, then hands the text to the ReqIF
 * reader (pugixml) or the CSV reader (libcsv), chosen by extension or by the first non-blank byte.
 * The CSV reader feeds libcsv one line at a time and keeps the current line in CsvRows, which the
 * endField and endRow callbacks share through libcsv's state pointer. The ReqIF reader walks the
 * tree once to gather attribute definitions and SPEC-OBJECTs, then maps each object's values to
 * ID, title and text, turning byte offsets into lines with Lines. Both readers pass each
 * requirement through add, which keeps the first of any repeated ID.
 */
#include "trace/Requirements.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csv.h>
#include <fcntl.h>
#include <map>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "AsciiCase.hpp"

namespace zelk::suite {
namespace {

// The CSV reader and the format sniff skip it; the ReqIF reader gets the text with it, so
// pugixml's byte offsets still match the file's.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string errorAt(const std::string& path, std::uint64_t line, const std::string& message) {
    return path + ":" + std::to_string(line) + ": error: " + message;
}

// Adds `item`, or the error of an ID seen before.
void add(RequirementsRead& read, std::map<std::string, std::uint64_t, std::less<>>& seen,
         Requirement item) {
    if (const auto first = seen.find(item.id); first != seen.end()) {
        read.errors.push_back(errorAt(read.list.path, item.line,
                                      "duplicate requirement ID '" + item.id + "' (first at line " +
                                          std::to_string(first->second) + ")"));
        return;
    }
    seen.emplace(item.id, item.line);
    read.list.items.push_back(std::move(item));
}

// ---- CSV

struct CsvRows {
    // The state libcsv hands back to endField and endRow; readRequirementsCsv advances `line`
    // after each newline it feeds, so the callbacks see the line whose bytes set them off.
    explicit CsvRows(RequirementsRead& into) : read(into) {}
    RequirementsRead& read;
    std::map<std::string, std::uint64_t, std::less<>> seen;
    std::uint64_t line = 1;     // of the bytes being fed
    std::uint64_t rowLine = 0;  // where the current row's first field ended (0: none yet)
    std::vector<std::string> fields;
    bool first = true;
};

void endField(void* data, std::size_t size, void* state) {
    auto& rows = *static_cast<CsvRows*>(state);
    if (rows.fields.empty()) {
        rows.rowLine = rows.line;
    }
    rows.fields.emplace_back(data == nullptr ? "" : std::string(static_cast<char*>(data), size));
}

// Called by libcsv at the end of each row. The fields are moved out and the moved-from vector
// cleared so the next row starts empty; rowLine is reset for the same reason, and a row with no
// recorded first field falls back to the current line.
void endRow(int /*terminator*/, void* state) {
    auto& rows = *static_cast<CsvRows*>(state);
    std::vector<std::string> fields = std::move(rows.fields);
    rows.fields.clear();
    const std::uint64_t line = rows.rowLine != 0 ? rows.rowLine : rows.line;
    rows.rowLine = 0;
    // A first row whose first field is "id" in any ASCII case ("ID", "Id") is a header and skipped
    // whatever its other columns; a later such row is an ordinary requirement with that ID.
    const bool header = rows.first && !fields.empty() && fields[0].size() == 2 &&
                        sim::lowerAscii(fields[0][0]) == 'i' &&
                        sim::lowerAscii(fields[0][1]) == 'd';
    rows.first = false;
    if (header) {
        return;  // "id,title,text"
    }
    const std::string& path = rows.read.list.path;
    // Checked before the column count, so a missing ID is reported as such even on a row of the
    // wrong width.
    if (fields.empty() || fields[0].empty()) {
        rows.read.errors.push_back(errorAt(path, line, "a requirement without an ID"));
        return;
    }
    // A lone "R1" gives "a row has 1 field, not the columns id,title[,text]"; a row of four gives
    // "4 fields". With two fields the text is left empty.
    if (fields.size() < 2 || fields.size() > 3) {
        rows.read.errors.push_back(errorAt(path, line,
                                           "a row has " + std::to_string(fields.size()) + " field" +
                                               (fields.size() == 1 ? "" : "s") +
                                               ", not the columns id,title[,text]"));
        return;
    }
    Requirement item{std::move(fields[0]), std::move(fields[1]),
                     fields.size() > 2 ? std::move(fields[2]) : std::string(), line};
    add(rows.read, rows.seen, std::move(item));
}

// ---- ReqIF

std::string_view localName(const pugi::xml_node& node) {
    // Drops a namespace prefix, so "reqif:SPEC-OBJECT" and "SPEC-OBJECT" compare the same.
    const std::string_view name = node.name();
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first direct child with that local name, or a null node; pugixml gives a null node no
// children and empty text, so the callers' chained lookups on a missing element yield nothing.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (const pugi::xml_node each : node.children()) {
        if (localName(each) == name) {
            return each;
        }
    }
    return {};
}

// The text of an element and everything in it (an XHTML value), its blanks run together.
std::string flatText(const pugi::xml_node& node) {
    // The walker appends text and CDATA values below `node` in document order, with a space before
    // each block element; the loop below then collapses the blanks.
    std::string text;
    struct Walker : pugi::xml_tree_walker {
        std::string* text;
        bool for_each(pugi::xml_node& each) override {
            if (each.type() == pugi::node_pcdata || each.type() == pugi::node_cdata) {
                *text += each.value();
            } else if (each.type() == pugi::node_element) {
                // A block of XHTML begins a new word: "<p>a</p><p>b</p>" is "a b".
                const std::string_view name = localName(each);
                if (name == "p" || name == "div" || name == "br" || name == "li" || name == "td") {
                    *text += ' ';
                }
            }
            return true;
        }
    } walker;
    walker.text = &text;
    pugi::xml_node copy = node;  // a handle: traverse() is not const
    copy.traverse(walker);
    std::string collapsed;
    // Starting as blank drops leading blanks, and a space is written only before a following
    // non-blank byte, so trailing blanks vanish: " a \n\n b " gives "a b".
    bool blank = true;
    for (const char ch : text) {
        const bool isBlank = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r';
        if (isBlank) {
            blank = true;
            continue;
        }
        if (blank && !collapsed.empty()) {
            collapsed += ' ';
        }
        blank = false;
        collapsed += ch;
    }
    return collapsed;
}

// The 1-based line of a byte offset of the text.
class Lines {
public:
    explicit Lines(std::string_view text) {
        for (std::size_t at = text.find('\n'); at != std::string_view::npos;
             at = text.find('\n', at + 1)) {
            ends_.push_back(at);
        }
    }
    std::uint64_t of(std::ptrdiff_t offset) const {
        if (offset < 0) {
            return 0;
        }
        return static_cast<std::uint64_t>(
                   std::lower_bound(ends_.begin(), ends_.end(), static_cast<std::size_t>(offset)) -
                   ends_.begin()) +
               1;
    }

private:
    std::vector<std::size_t> ends_;
};

}  // namespace

// A linear search; items hold each ID once, so the first match is the only one. The pointer is
// into items and holds only while the list is unchanged.
const Requirement* RequirementList::find(std::string_view id) const {
    const auto found = std::find_if(items.begin(), items.end(),
                                    [id](const Requirement& item) { return item.id == id; });
    return found == items.end() ? nullptr : &*found;
}

RequirementsRead readRequirementsCsv(std::string_view text, const std::string& path) {
    RequirementsRead read;
    read.list.path = path;
    if (text.starts_with(ByteOrderMark)) {
        text.remove_prefix(ByteOrderMark.size());
    }
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
        read.errors.push_back(errorAt(path, 0, "cannot start the CSV parser"));
        return read;
    }
    CsvRows rows(read);
    bool failed = false;
    // Fed a line at a time, so that each row knows its line.
    while (!text.empty() && !failed) {
        // Each chunk is one line with its newline, or the rest of the text; csv_parse returning
        // fewer bytes than given means it stopped on an error.
        const std::size_t end = text.find('\n');
        const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
        if (csv_parse(&parser, text.data(), size, &endField, &endRow, &rows) != size) {
            failed = true;
            break;
        }
        text.remove_prefix(size);
        // Only a chunk ending in a newline advances the line, so a last line without one keeps its
        // number for csv_fini's callbacks.
        if (end != std::string_view::npos) {
            ++rows.line;
        }
    }
    if (!failed && csv_fini(&parser, &endField, &endRow, &rows) != 0) {
        failed = true;
    }
    // Reported at the line being fed when parsing stopped; rows read before it stay in the list.
    if (failed) {
        read.errors.push_back(errorAt(path, rows.line,
                                      std::string("not CSV as RFC 4180 writes it: ") +
                                          csv_strerror(csv_error(&parser)) +
                                          " (a quote inside a quoted field is written twice)"));
    }
    csv_free(&parser);
    return read;
}

RequirementsRead readRequirementsReqif(std::string_view text, const std::string& path) {
    RequirementsRead read;
    read.list.path = path;
    const Lines lines(text);
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) {
        read.errors.push_back(errorAt(
            path, lines.of(parsed.offset),
            std::string("not a ReqIF file: the XML does not parse: ") + parsed.description()));
        return read;
    }
    const pugi::xml_node root = document.document_element();
    if (localName(root) != "REQ-IF") {
        read.errors.push_back(errorAt(path, lines.of(root.offset_debug()),
                                      "not a ReqIF file: its root element is <" +
                                          std::string(root.name()) + ">, not <REQ-IF>"));
        return read;
    }
    // Every attribute definition, by its IDENTIFIER: its LONG-NAME.
    std::map<std::string, std::string, std::less<>> definitions;
    std::vector<pugi::xml_node> objects;
    // One pass over the document. The ...-REF elements inside values only point at a definition
    // and are left out; emplace keeps the first of a repeated IDENTIFIER. SPEC-OBJECTs are kept in
    // document order, which becomes the list's order.
    struct Collect : pugi::xml_tree_walker {
        std::map<std::string, std::string, std::less<>>* definitions;
        std::vector<pugi::xml_node>* objects;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() != pugi::node_element) {
                return true;
            }
            const std::string_view name = localName(node);
            if (name.starts_with("ATTRIBUTE-DEFINITION-") && !name.ends_with("-REF")) {
                definitions->emplace(node.attribute("IDENTIFIER").value(),
                                     node.attribute("LONG-NAME").value());
            } else if (name == "SPEC-OBJECT") {
                objects->push_back(node);
            }
            return true;
        }
    } collect;
    collect.definitions = &definitions;
    collect.objects = &objects;
    document.traverse(collect);

    std::map<std::string, std::uint64_t, std::less<>> seen;
    for (const pugi::xml_node& object : objects) {
        const std::uint64_t line = lines.of(object.offset_debug());
        Requirement item;
        item.line = line;
        bool foreignId = false;
        for (const pugi::xml_node value : child(object, "VALUES").children()) {
            if (!localName(value).starts_with("ATTRIBUTE-VALUE-")) {
                continue;
            }
            // DEFINITION holds a ...-REF element whose text is a definition's IDENTIFIER; a value
            // naming no collected definition is skipped.
            const pugi::xml_node reference = child(value, "DEFINITION").first_child();
            const auto definition = definitions.find(std::string_view(reference.text().get()));
            if (definition == definitions.end()) {
                continue;
            }
            const pugi::xml_attribute attribute = value.attribute("THE-VALUE");
            // Simple values carry THE-VALUE as an attribute, XHTML values as an element, flattened
            // to plain text.
            const std::string content =
                attribute ? std::string(attribute.value()) : flatText(child(value, "THE-VALUE"));
            // Matched by LONG-NAME, so a later value of the same name replaces an earlier one. An
            // empty ForeignID still counts as given and does not fall back to IDENTIFIER, ending
            // in the no-ID error.
            if (definition->second == "ReqIF.ForeignID") {
                item.id = content;
                foreignId = true;
            } else if (definition->second == "ReqIF.Name") {
                item.title = content;
            } else if (definition->second == "ReqIF.Text") {
                item.text = content;
            }
        }
        if (!foreignId) {
            item.id = object.attribute("IDENTIFIER").value();
        }
        if (item.id.empty()) {
            read.errors.push_back(errorAt(
                path, line, "a SPEC-OBJECT without an ID (no ReqIF.ForeignID, no IDENTIFIER)"));
            continue;
        }
        add(read, seen, std::move(item));
    }
    return read;
}

RequirementsRead readRequirements(const std::string& path) {
    RequirementsRead read;
    read.list.path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        read.errors.push_back(path + ": error: cannot read it: " + std::strerror(errno));
        return read;
    }
    struct stat info {};
    // A directory can be opened read-only, so it is refused here with EISDIR; when fstat fails the
    // read goes ahead.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        read.errors.push_back(path + ": error: cannot read it: " + std::strerror(EISDIR));
        return read;
    }
    std::string text;
    char block[65536];
    bool tooLarge = false;
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            read.errors.push_back(path + ": error: cannot read it: " + std::strerror(errno));
            return read;
        }
        if (got == 0) {
            break;
        }
        // Checked before appending, so a file of exactly MaxRequirementsBytes is read and one byte
        // more is refused.
        if (text.size() + static_cast<std::size_t>(got) > MaxRequirementsBytes) {
            tooLarge = true;
            break;
        }
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (tooLarge) {
        read.errors.push_back(path + ": error: larger than 64 MiB: not read");
        return read;
    }
    std::string_view start = text;
    if (start.starts_with(ByteOrderMark)) {
        start.remove_prefix(ByteOrderMark.size());
    }
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    // The extension wins; otherwise the first byte past the byte-order mark and blanks decides:
    // "notes.txt" starting with "<?xml" is ReqIF, a blank-only file is CSV.
    const bool xml = path.ends_with(".reqif") || path.ends_with(".xml") ||
                     (first != std::string_view::npos && start[first] == '<');
    return xml ? readRequirementsReqif(text, path) : readRequirementsCsv(text, path);
}

}  // namespace zelk::suite
