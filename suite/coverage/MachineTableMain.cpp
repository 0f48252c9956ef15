// zelk_machine_table: explores the core it is built with and writes the C++ source of the
// table that exploreMachine() reads, so that a run of zelk_suite does not explore again what
// depends on the code alone.
//   zelk_machine_table OUTPUT.cpp

#include <cstdio>
#include <fstream>
#include <iostream>

#include "coverage/Exploration.hpp"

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
           "#include \"coverage/Exploration.hpp\"\n\n"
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
    out << R"(};

constexpr Reachability Reached = reachabilityOf(Nodes, Edges);

}  // namespace

const ReachableMachine& exploreMachine() {
    static const ReachableMachine machine = machineViewing(Nodes, Edges, Reached);
    return machine;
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
