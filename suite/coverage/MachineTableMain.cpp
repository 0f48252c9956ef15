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
    out << "// Written by zelk_machine_table from the exploration of this build's core.\n"
           "#include \"coverage/Exploration.hpp\"\n\n"
           "namespace zelk::suite {\nnamespace {\n\n"
           "// state, level, parent, event, argument, depth\n"
           "constexpr int Nodes[][6] = {\n";
    for (const MachineNode& node : machine.nodes) {
        out << "    {" << node.state.index() << ',' << node.level << ',' << node.parent << ','
            << indexOf(node.step.event) << ',' << node.step.argument << ',' << node.depth << "},\n";
    }
    out << "};\n\n// from, event, argument, to, outcome\nconstexpr int Edges[][5] = {\n";
    for (const MachineEdge& edge : machine.edges) {
        out << "    {" << edge.from << ',' << indexOf(edge.step.event) << ',' << edge.step.argument
            << ',' << edge.to << ',' << edge.outcome.index() << "},\n";
    }
    out << R"(};

}  // namespace

const ReachableMachine& exploreMachine() {
    static const ReachableMachine machine = [] {
        std::vector<MachineNode> nodes;
        nodes.reserve(std::size(Nodes));
        for (const auto& n : Nodes) {
            nodes.push_back({State::at(static_cast<std::size_t>(n[0])), n[1], n[2],
                             Step{static_cast<Event>(n[3]), n[4]}, n[5]});
        }
        std::vector<MachineEdge> edges;
        edges.reserve(std::size(Edges));
        for (const auto& e : Edges) {
            edges.push_back({e[0], Step{static_cast<Event>(e[1]), e[2]}, e[3],
                             Outcome::at(static_cast<std::size_t>(e[4]))});
        }
        return machineOf(std::move(nodes), std::move(edges));
    }();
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
