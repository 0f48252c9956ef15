// zelk_machine_table: explores the core it is built with and writes the C++ source of the
// table that exploreMachine() reads, so that a run of zelk_suite does not explore again what
// depends on the code alone.
//   zelk_machine_table OUTPUT.cpp

#include <cstdio>
#include <fstream>
#include <iostream>

#include "coverage/Exploration.hpp"
#include "faults/Faults.hpp"

int main(int argc, char** argv) {
    using namespace zelk::suite;
    if (argc != 2) {
        std::cerr << "usage: zelk_machine_table OUTPUT.cpp\n";
        return 2;
    }
    const ReachableMachine machine = exploreMachineAfresh();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    // The nodes and edges as constant objects, and what they reach worked out by the compiler:
    // a run copies them, and explores nothing.
    out << "// Written by zelk_machine_table from the exploration of this build's core.\n"
           "#include \"coverage/Exploration.hpp\"\n#include \"faults/Faults.hpp\"\n\n"
           "namespace zelk::suite {\nnamespace {\n\n"
           "constexpr Event E(int event) { return static_cast<Event>(event); }\n"
           "constexpr State S(int state) { return State::at(static_cast<std::size_t>(state)); }\n"
           "constexpr Outcome O(int outcome) { return "
           "Outcome::at(static_cast<std::size_t>(outcome)); }\n\n"
           "// state, level, parent, step, depth\n"
           "constexpr MachineNode Nodes[] = {\n";
    for (const MachineNode& node : machine.nodes) {
        out << "    {S(" << node.state.index() << ")," << node.level << ',' << node.parent << ",{E("
            << indexOf(node.step.event) << ")," << node.step.argument << "}," << node.depth
            << "},\n";
    }
    out << "};\n\n// from, step, to, outcome\nconstexpr MachineEdge Edges[] = {\n";
    for (const MachineEdge& edge : machine.edges) {
        out << "    {" << edge.from << ",{E(" << indexOf(edge.step.event) << "),"
            << edge.step.argument << "}," << edge.to << ",O(" << edge.outcome.index() << ")},\n";
    }
    // The faults, and how each shows itself: the fields it changes, as a mask of their
    // places, and its commands, as rows of one list.
    const std::vector<PlantedFault> faults = plantableFaults(machine);
    std::vector<Distinction> shown;
    shown.reserve(faults.size());
    for (const PlantedFault& fault : faults) {
        shown.push_back(distinguish(fault, machine));
    }
    out << "};\n\n// event, argument, wait (ms; -1 for a step)\nstruct CommandRow {\n    int "
           "event;\n"
           "    int argument;\n    int waitMs;\n};\nconstexpr CommandRow Commands[] = {\n";
    std::size_t first = 0;
    std::vector<std::size_t> firsts;
    for (const Distinction& distinction : shown) {
        firsts.push_back(first);
        for (const FaultCommand& command : distinction.commands) {
            out << "    {" << indexOf(command.step.event) << ',' << command.step.argument << ','
                << command.waitMs << "},\n";
            ++first;
        }
    }
    out << "    {0, 0, 0},  // so that the list is never empty\n};\n\n"
           "// state, event, outcome, kind, value, motor ran, dust sensor, obstacle sensor, "
           "charging, fields, first command, commands\n"
           "struct FaultRow {\n    int state, event, outcome, kind, value;\n"
           "    bool motorRan, dustSensor, obstacleSensor, charging;\n"
           "    unsigned fields;\n    int first, count;\n};\nconstexpr FaultRow Faults[] = {\n";
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const PlantedFault& f = faults[i];
        unsigned fields = 0;
        for (const Field field : shown[i].fields) {
            fields |= 1U << field.index();
        }
        out << "    {" << f.state.index() << ',' << indexOf(f.event) << ',' << f.outcome.index()
            << ',' << static_cast<int>(f.fault.kind) << ',' << f.fault.value << ',' << f.motorRan
            << ',' << f.dustSensorActive << ',' << f.obstacleSensorActive << ',' << f.charging
            << ',' << fields << ',' << firsts[i] << ',' << shown[i].commands.size() << "},\n";
    }
    // What the nodes and edges reach, as the exploration found it, in flat lists: a compiler
    // fills the tables from them in a few thousand steps (working it out from the edges took
    // more than clang allows a constant expression).
    out << "};\n\nconstexpr bool ReachableFlat[] = {";
    for (const State s : every<State>()) {
        for (const Event e : every<Event>()) {
            out << (machine.reachable[s][e] ? "1," : "0,");
        }
    }
    out << "};\nconstexpr bool OutcomesFlat[] = {";
    for (const State s : every<State>()) {
        for (const Event e : every<Event>()) {
            for (const Outcome o : every<Outcome>()) {
                out << (machine.outcomes[s][e][o] ? "1," : "0,");
            }
        }
    }
    out << "};\nconstexpr int NodeIndexFlat[] = {";
    for (const State s : every<State>()) {
        for (const int node : machine.nodeIndex[s]) {
            out << node << ',';
        }
    }
    // The texts each expect field shows in the reachable states, for the checks of a script
    // (exploring them again costs a run tens of milliseconds).
    const FieldTexts texts = exploreFieldTexts();
    out << "};\n\n// field, text\nstruct FieldTextRow {\n    int field;\n    const char* "
           "text;\n};\n"
           "constexpr FieldTextRow FieldTextRows[] = {\n";
    for (std::size_t field = 0; field < texts.size(); ++field) {
        for (const std::string& text : texts[field]) {
            out << "    {" << field << ", \"" << text << "\"},\n";
        }
    }
    out << R"(};

constexpr Reachability Reached = [] {
    Reachability reached;
    std::size_t r = 0;
    std::size_t o = 0;
    std::size_t n = 0;
    for (const State state : every<State>()) {
        for (const Event event : every<Event>()) {
            reached.reachable[state][event] = ReachableFlat[r++];
            for (const Outcome outcome : every<Outcome>()) {
                reached.outcomes[state][event][outcome] = OutcomesFlat[o++];
            }
        }
        for (int& node : reached.nodeIndex[state]) {
            node = NodeIndexFlat[n++];
        }
    }
    return reached;
}();

}  // namespace

const ReachableMachine& exploreMachine() {
    static const ReachableMachine machine = machineViewing(Nodes, Edges, Reached);
    return machine;
}

const FieldTexts& builtFieldTexts() {
    static const FieldTexts texts = [] {
        FieldTexts all;
        for (const FieldTextRow& row : FieldTextRows) {
            all[static_cast<std::size_t>(row.field)].emplace_back(row.text);
        }
        return all;
    }();
    return texts;
}

const std::vector<KnownFault>& builtFaults() {
    static const std::vector<KnownFault> faults = [] {
        std::vector<KnownFault> known;
        known.reserve(std::size(Faults));
        for (const FaultRow& row : Faults) {
            KnownFault entry;
            PlantedFault& f = entry.fault;
            f.state = S(row.state);
            f.event = E(row.event);
            f.outcome = O(row.outcome);
            f.fault = {static_cast<FaultKind>(row.kind), row.value};
            f.motorRan = row.motorRan;
            f.dustSensorActive = row.dustSensor;
            f.obstacleSensorActive = row.obstacleSensor;
            f.charging = row.charging;
            for (const Field field : every<Field>()) {
                if ((row.fields >> field.index() & 1U) != 0) {
                    entry.distinction.fields.push_back(field);
                }
            }
            for (int i = 0; i < row.count; ++i) {
                const CommandRow& command = Commands[row.first + i];
                entry.distinction.commands.push_back({Step{E(command.event), command.argument},
                                                      command.waitMs});
            }
            known.push_back(std::move(entry));
        }
        return known;
    }();
    return faults;
}

}  // namespace zelk::suite
)";
    out.close();
    if (!out) {
        std::cerr << "zelk_machine_table: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
