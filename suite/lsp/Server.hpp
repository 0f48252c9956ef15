#pragma once

// zelk_suite --lsp: a language server for scenario scripts, over standard input and output.
// Each open script is run on the virtual clock after each change, as zelk_suite runs it, and
// what the run found is published as diagnostics; completion, hovers, lenses and the outline
// come from the same run and the same tables (Features.hpp).
//
// The server writes no file and runs nothing but scripts on the virtual clock. Every message
// it cannot take (bad framing, bad JSON, a request it does not know, one over a bound) gets
// an error response, and it reads on. "exit" ends it: status 0 after "shutdown", else 1; so
// does the end of its input.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "lsp/Document.hpp"
#include "lsp/Transport.hpp"
#include "trace/Requirements.hpp"

namespace zelk::suite::lsp {

// JSON-RPC's and LSP's error codes.
enum class ErrorCode : int {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    ServerNotInitialized = -32002,
};

// A request's answer: its result, already written as JSON, or the error it failed with.
struct Answer {
    std::string result = "null";
    bool failed = false;
    ErrorCode code = ErrorCode::InvalidParams;
    std::string message;

    static Answer of(const nlohmann::json& result);
    static Answer error(ErrorCode code, std::string message) {
        return {"null", true, code, std::move(message)};
    }
};

class Server {
public:
    // `send` writes one message's body (the transport frames it).
    using Send = std::function<void(std::string_view body)>;
    explicit Server(Send send) : send_(std::move(send)) {}

    // One message's body, as read.
    void receive(std::string_view body);
    // A header block that framed no message, or a message over the bound, skipped.
    void receiveMalformed(std::string_view reason);
    void receiveTooLarge(std::uint64_t size);
    // Runs every script changed since it was last published, and publishes its diagnostics.
    void publishChanged();

    bool exited() const { return exited_; }
    // The status to exit with: 0 after "shutdown", else 1.
    int exitStatus() const { return shutDown_ ? 0 : 1; }

    // The handlers, by method (Server.cpp's table dispatches to them).
    Answer initialize(const nlohmann::json& params);
    Answer initialized(const nlohmann::json& params);
    Answer shutdown(const nlohmann::json& params);
    Answer exit(const nlohmann::json& params);
    Answer didOpen(const nlohmann::json& params);
    Answer didChange(const nlohmann::json& params);
    Answer didClose(const nlohmann::json& params);
    Answer completion(const nlohmann::json& params);
    Answer hover(const nlohmann::json& params);
    Answer codeLens(const nlohmann::json& params);
    Answer documentSymbol(const nlohmann::json& params);
    Answer codeAction(const nlohmann::json& params);
    Answer executeCommand(const nlohmann::json& params);

private:
    void respond(const nlohmann::json& id, const Answer& answer);
    void notify(std::string_view method, nlohmann::json params);
    // The open document that params.textDocument.uri names, or null.
    Document* documentOf(const nlohmann::json& params);
    // A request at params.position of an open document: `answer` is asked only when both are
    // there, else the error says which is missing.
    Answer atPosition(const nlohmann::json& params,
                      const std::function<Answer(Document&, Position)>& answer);
    void publish(Document& document);

    Send send_;
    std::map<std::string, std::unique_ptr<Document>, std::less<>> documents_;
    // The requirements list the editor names (initializationOptions.requirements), if any.
    std::optional<RequirementList> requirements_;
    std::set<std::string, std::less<>> changed_;  // to publish
    bool initialized_ = false;
    bool shutDown_ = false;
    bool exited_ = false;
};

// Hands every message `reader` brings to `server` until "exit", the end of the input (true)
// or `keepGoing()` false, and publishes the changed scripts whenever the input pauses: the
// loop of serveLsp, and of whatever else feeds a server (the fuzzer).
bool pump(Server& server, MessageReader& reader, const std::function<bool()>& keepGoing);

// Serves LSP on the file descriptors `in` and `out` until "exit" or the end of the input;
// returns the exit status.
int serveLsp(int in, int out);

}  // namespace zelk::suite::lsp
