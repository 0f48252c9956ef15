// zelk_editor_words: writes the words of the script language, as JSON, for the editor
// grammars (tree-sitter's and VS Code's), from the command table and the expect fields, so
// that a new command or field needs no edit of either grammar.
//   zelk_editor_words OUTPUT.json
//
// {"commands": [...], "field_commands": [...], "fields": [...], "marker": "..."}: the words
// and aliases of the commands; of them, those whose first argument is an expect field
// ("expect"); the fields and their aliases; the expected-failure marker.

#include <exception>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "Commands.hpp"
#include "Protocol.hpp"
#include "StateView.hpp"
#include "Tokenizer.hpp"

namespace {

int writeWords(int argc, char** argv) {
    using namespace zelk::sim;
    if (argc != 2) {
        std::cerr << "usage: zelk_editor_words OUTPUT.json\n";
        return 2;
    }
    nlohmann::json words = {{"commands", nlohmann::json::array()},
                            {"field_commands", nlohmann::json::array()},
                            {"fields", nlohmann::json::array()},
                            {"marker", ExpectedFailureMarker}};
    for (const Command& command : commandTable()) {
        std::vector<std::string_view> usage;
        splitInto(command.usage, usage);
        const bool takesField = usage.size() > 1 && usage[1] == FieldPlaceholder;
        nlohmann::json& list = words[takesField ? "field_commands" : "commands"];
        list.push_back(command.word);
        if (!command.alias.empty()) {
            list.push_back(command.alias);
        }
    }
    for (const ExpectField& field : expectFields()) {
        words["fields"].push_back(field.name);
        if (!field.alias.empty()) {
            words["fields"].push_back(field.alias);
        }
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << words.dump(2) << '\n';
    out.close();
    if (!out) {
        std::cerr << "zelk_editor_words: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return writeWords(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "zelk_editor_words: " << error.what() << '\n';
        return 1;
    }
}
