/*
 * Takes each JSON-RPC message body, checks its shape, finds its method in a table of
 * member-function pointers, and gates it on three lifecycle flags (initialized_, shutDown_,
 * exited_) before calling the handler. A request's Answer goes back under its id; a notification's
 * Answer is dropped, errors included. The document notifications edit the documents_ map and add
 * URIs to changed_. pump publishes those URIs only when the reader has nothing pending, so a burst
 * of edits is published once. serveLsp wraps a Server in a MessageReader and MessageWriter and
 * returns its exit status.
 */
#include "lsp/Server.hpp"

#include <csignal>
#include <optional>

#include "Protocol.hpp"
#include "lsp/Features.hpp"
#include "lsp/Transport.hpp"

namespace zelk::suite::lsp {
namespace {

using nlohmann::json;

// What the server does with a message, by its method. A request gets an answer; a
// notification none. Before "initialize" only "exit" is taken; after "shutdown", only
// "exit".
struct Method {
    std::string_view name;
    // Whether the method is a request; receive drops or rejects a message whose having an id
    // disagrees with this.
    bool request;
    // receive compares this pointer with &Server::initialize and &Server::exit to apply the
    // lifecycle rules, so those two entries must keep pointing at those handlers.
    Answer (Server::*handle)(const json& params);
};

// A method missing here is answered MethodNotFound when it comes as a request and silently dropped
// when it comes as a notification.
constexpr Method Methods[] = {
    {"initialize", true, &Server::initialize},
    {"initialized", false, &Server::initialized},
    {"shutdown", true, &Server::shutdown},
    {"exit", false, &Server::exit},
    {"textDocument/didOpen", false, &Server::didOpen},
    {"textDocument/didChange", false, &Server::didChange},
    {"textDocument/didClose", false, &Server::didClose},
    {"textDocument/completion", true, &Server::completion},
    {"textDocument/hover", true, &Server::hover},
    {"textDocument/codeLens", true, &Server::codeLens},
    {"textDocument/documentSymbol", true, &Server::documentSymbol},
    {"textDocument/codeAction", true, &Server::codeAction},
    {"workspace/executeCommand", true, &Server::executeCommand},
};

// A linear search over the table; null for a name it does not hold.
const Method* methodNamed(std::string_view name) {
    for (const Method& method : Methods) {
        if (method.name == name) {
            return &method;
        }
    }
    return nullptr;
}

// Null when the key is missing or its value is not a string; otherwise a pointer into `object`,
// valid only as long as `object` is.
const std::string* stringMember(const json& object, std::string_view key) {
    const json* const value = member(object, key);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// 0 when the version is missing or not an integer: {"version":"3"} gives 0.
std::int64_t versionOf(const json& textDocument) {
    const json* const version = member(textDocument, "version");
    return version != nullptr && version->is_number_integer() ? version->get<std::int64_t>() : 0;
}

// params.position, if it is a position.
std::optional<Position> positionOf(const json& params) {
    const json* const position = member(params, "position");
    return position != nullptr ? positionFrom(*position) : std::nullopt;
}

std::string text(const json& message) {
    // A string from the client is valid UTF-8 (the parser checks); a text of the server's
    // own may quote a token cut short: repaired, never thrown on.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The error for a request on a document that is not open; it names the URI when one was given.
Answer noDocument(const json& params) {
    const json* const document = member(params, "textDocument");
    const std::string* const uri = document != nullptr ? stringMember(*document, "uri") : nullptr;
    return Answer::error(ErrorCode::InvalidParams, uri != nullptr
                                                       ? "no open document " + *uri
                                                       : "params.textDocument.uri is missing");
}

}  // namespace

// The result is serialized here, once; code and message are filled but never read, since failed is
// false.
Answer Answer::of(const json& result) {
    return {text(result), false, ErrorCode::InvalidParams, {}};
}

// An error reply is built as a JSON object, but a successful one is pasted together as raw text,
// so answer.result must already be one complete JSON value.
void Server::respond(const json& id, const Answer& answer) {
    if (answer.failed) {
        send_(text(
            {{"jsonrpc", "2.0"},
             {"id", id},
             {"error", {{"code", static_cast<int>(answer.code)}, {"message", answer.message}}}}));
        return;
    }
    // The result is written once, as it was made, not copied into another value.
    send_(R"({"jsonrpc":"2.0","id":)" + text(id) + R"(,"result":)" + answer.result + "}");
}

void Server::notify(std::string_view method, json params) {
    send_(text({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
}

// The id is null because no id can be read from a message that did not frame.
void Server::receiveMalformed(std::string_view reason) {
    respond(nullptr, Answer::error(ErrorCode::ParseError,
                                   "cannot read the message: " + std::string(reason)));
}

// Besides the error reply, the user is told, because a skipped didChange leaves that document's
// text stale with no other sign.
void Server::receiveTooLarge(std::uint64_t size) {
    const std::string why = "a message of " + std::to_string(size) + " bytes, more than the " +
                            std::to_string(MaxMessageBytes) + " taken, was skipped";
    respond(nullptr, Answer::error(ErrorCode::InvalidRequest, why));
    notify("window/showMessage", {{"type", 1},
                                  {"message", "zelk_suite: " + why +
                                                  "; a document it changed may be out "
                                                  "of date until it is opened again"}});
}

void Server::receive(std::string_view body) {
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        respond(nullptr, Answer::error(ErrorCode::ParseError, "the message is not JSON"));
        return;
    }
    const json* const id = member(message, "id");
    // Any other id type (null, a float, an object) is invalid; e.g. "id":1.5 is present but
    // invalid, and is answered at the next check with a null id.
    const bool validId = id != nullptr && (id->is_string() || id->is_number_integer());
    const std::string* const name = stringMember(message, "method");
    // Without a string "method" the message is a response or nothing the protocol allows.
    if (name == nullptr) {
        // A response to a request of ours (the server sends none that wait for one) is
        // dropped; anything else is not a message.
        if (validId &&
            (member(message, "result") != nullptr || member(message, "error") != nullptr)) {
            return;
        }
        respond(validId ? *id : json(nullptr),
                Answer::error(ErrorCode::InvalidRequest,
                              "the message is not a request or a notification"));
        return;
    }
    // An id that is present but of the wrong type makes the message neither a valid request nor a
    // notification.
    if (id != nullptr && !validId) {
        respond(nullptr, Answer::error(ErrorCode::InvalidRequest,
                                       "the id of a request is a string or an integer"));
        return;
    }
    // Only the presence of "id" decides request against notification.
    const bool isRequest = id != nullptr;
    const json* const params = member(message, "params");
    // Handlers get an empty object when params are absent, so their member lookups find nothing
    // instead of meeting a missing value.
    const json noParams = json::object();
    const Method* const method = methodNamed(*name);
    // A known method sent in the wrong form is treated as unknown: "shutdown" without an id is
    // dropped, "didOpen" with one gets MethodNotFound.
    if (method == nullptr || method->request != isRequest) {
        if (isRequest) {
            respond(*id, Answer::error(ErrorCode::MethodNotFound, "unknown method " + *name));
        }
        return;  // a notification the server does not take, "$/..." included: dropped
    }
    // After "exit" nothing runs; after "shutdown" only "exit" does.
    if (exited_ || (shutDown_ && method->handle != &Server::exit)) {
        if (isRequest) {
            respond(*id, Answer::error(ErrorCode::InvalidRequest, "the server is shut down"));
        }
        return;
    }
    // Before "initialize" only "initialize" and "exit" run; an early notification such as didOpen
    // is dropped without a word.
    if (!initialized_ && method->handle != &Server::initialize && method->handle != &Server::exit) {
        if (isRequest) {
            respond(*id, Answer::error(ErrorCode::ServerNotInitialized,
                                       "the server is not initialized"));
        }
        return;
    }
    Answer answer;
    try {
        // Calls the handler through its member pointer.
        answer = (this->*method->handle)(params != nullptr ? *params : noParams);
    } catch (const json::exception& error) {
        // A parameter of another type than the protocol's, met deep in a handler.
        answer = Answer::error(ErrorCode::InvalidParams, error.what());
    }
    // A notification's answer, even an error such as a didOpen without text, is discarded here.
    if (isRequest) {
        respond(*id, answer);
    }
}

// A second initialize is refused. The optional requirements list is read from
// initializationOptions.requirements, each read error logged as a warning (type 2), and the
// capabilities below advertised.
Answer Server::initialize(const json& params) {
    if (initialized_) {
        return Answer::error(ErrorCode::InvalidRequest, "the server is already initialized");
    }
    initialized_ = true;
    // The requirements list of "# req:" lines: its IDs are completed, its titles shown.
    const json* options = member(params, "initializationOptions");
    const json* path = options != nullptr ? member(*options, "requirements") : nullptr;
    // An empty path is treated like no path: nothing is read.
    if (path != nullptr && path->is_string() && !path->get_ref<const std::string&>().empty()) {
        RequirementsRead read = readRequirements(path->get<std::string>());
        for (const std::string& error : read.errors) {
            notify("window/logMessage", {{"type", 2}, {"message", error}});
        }
        // The list is kept even when errors were logged for it.
        requirements_ = std::move(read.list);
    }
    json capabilities = {
        {"positionEncoding", "utf-16"},
        // Incremental: an edit sends only what changed.
        {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
        {"completionProvider", {{"triggerCharacters", json::array({" "})}}},
        {"hoverProvider", true},
        {"codeLensProvider", {{"resolveProvider", false}}},
        {"documentSymbolProvider", true},
        {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
        {"executeCommandProvider", {{"commands", json::array({RunCommand})}}},
    };
    return Answer::of({{"capabilities", std::move(capabilities)},
                       {"serverInfo", {{"name", "zelk_suite"}, {"version", ZELK_VERSION}}}});
}

Answer Server::initialized(const json& /*params*/) { return Answer::of(nullptr); }

// Only sets the flag; it makes later requests fail with InvalidRequest and makes exitStatus 0.
Answer Server::shutdown(const json& /*params*/) {
    shutDown_ = true;
    return Answer::of(nullptr);
}

// Setting exited_ is what ends pump's loop.
Answer Server::exit(const json& /*params*/) {
    exited_ = true;
    return Answer::of(nullptr);
}

// Null when textDocument or its uri is missing, not a string, or names no open document.
Document* Server::documentOf(const json& params) {
    const json* const document = member(params, "textDocument");
    const std::string* const uri = document != nullptr ? stringMember(*document, "uri") : nullptr;
    if (uri == nullptr) {
        return nullptr;
    }
    const auto found = documents_.find(*uri);
    return found != documents_.end() ? found->second.get() : nullptr;
}

// Opening a URI that is already open replaces its Document whole; either way the URI is queued for
// publishing.
Answer Server::didOpen(const json& params) {
    const json* const document = member(params, "textDocument");
    const std::string* const uri = document != nullptr ? stringMember(*document, "uri") : nullptr;
    const std::string* const text = document != nullptr ? stringMember(*document, "text") : nullptr;
    if (uri == nullptr || text == nullptr) {
        return Answer::error(ErrorCode::InvalidParams, "didOpen needs textDocument.uri and .text");
    }
    documents_.insert_or_assign(*uri,
                                std::make_unique<Document>(*uri, versionOf(*document), *text));
    changed_.insert(*uri);
    return Answer::of(nullptr);
}

// Applies contentChanges in order. A change without a range replaces the whole text and is then
// passed to found(); a ranged change is spliced in unless the document is lost; one that would
// pass MaxMessageBytes marks it lost instead.
Answer Server::didChange(const json& params) {
    Document* const document = documentOf(params);
    const json* const changes = member(params, "contentChanges");
    if (document == nullptr || changes == nullptr || !changes->is_array()) {
        return noDocument(params);
    }
    // at() cannot throw here, since documentOf found textDocument; every change in this batch is
    // given the same version.
    const std::int64_t version = versionOf(params.at("textDocument"));
    for (const json& change : *changes) {
        const std::string* const text = stringMember(change, "text");
        if (text == nullptr) {
            continue;
        }
        const json* const range = member(change, "range");
        if (range == nullptr) {
            document->change(version, *text);
            document->found();
            continue;
        }
        // Once lost, only a whole-text change above is applied.
        if (document->lost()) {
            continue;  // an edit of a text no longer held
        }
        const json* const startJson = member(*range, "start");
        const json* const endJson = member(*range, "end");
        const std::optional<Position> start =
            startJson != nullptr ? positionFrom(*startJson) : std::nullopt;
        const std::optional<Position> end =
            endJson != nullptr ? positionFrom(*endJson) : std::nullopt;
        if (!start || !end) {
            continue;  // not an edit: nothing to apply
        }
        // offsetOf clamps a position past the text to its end, so both offsets are within the
        // text.
        std::size_t from = document->index().offsetOf(*start);
        std::size_t to = document->index().offsetOf(*end);
        // A range given end first is turned round rather than refused.
        if (to < from) {
            std::swap(from, to);
        }
        const std::string_view old = document->index().text();
        // With both offsets clamped, to - from is at most old.size(), so this cannot underflow: a
        // 10-byte text with bytes 2 to 5 replaced by 4 bytes becomes 10 - 3 + 4 = 11 bytes.
        const std::uint64_t size = old.size() - (to - from) + text->size();
        // The edit is not applied; the document is marked lost, and later ranged changes are
        // skipped until a whole text arrives.
        if (size > MaxMessageBytes) {
            document->lose(version, size, MaxMessageBytes);
            continue;
        }
        std::string edited;
        edited.reserve(size);
        edited.append(old.substr(0, from)).append(*text).append(old.substr(to));
        document->change(version, std::move(edited));
    }
    // Queued even when every change was skipped, so the published diagnostics follow the
    // document's state.
    changed_.insert(document->uri());
    return Answer::of(nullptr);
}

Answer Server::didClose(const json& params) {
    Document* const document = documentOf(params);
    if (document == nullptr) {
        return noDocument(params);
    }
    // Copied first, because erasing the entry destroys the Document that owns the uri.
    const std::string uri = document->uri();
    documents_.erase(uri);
    changed_.erase(uri);
    // Its problems go with it.
    notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
    return Answer::of(nullptr);
}

// The document is checked before the position, so a request missing both gets the noDocument
// error.
Answer Server::atPosition(const json& params,
                          const std::function<Answer(Document&, Position)>& answer) {
    Document* const document = documentOf(params);
    const std::optional<Position> position = positionOf(params);
    if (document == nullptr) {
        return noDocument(params);
    }
    if (!position) {
        return Answer::error(ErrorCode::InvalidParams, "params.position is not a position");
    }
    return answer(*document, *position);
}

// Property files get an empty list. With a requirements list loaded, requirement items win where
// requirementCompletionAt gives any; otherwise the script's completion is used.
Answer Server::completion(const json& params) {
    return atPosition(params, [this](Document& document, Position position) {
        if (document.isPropertyFile()) {
            return Answer::of({{"isIncomplete", false}, {"items", json::array()}});
        }
        if (requirements_) {
            if (std::optional<json> items =
                    requirementCompletionAt(document.index(), position, *requirements_)) {
                return Answer::of({{"isIncomplete", false}, {"items", std::move(*items)}});
            }
        }
        return Answer::of(
            {{"isIncomplete", false}, {"items", completionAt(document.index(), position)}});
    });
}

// Like completion: nothing for property files, a requirement's hover where one applies, else a
// hover from the document's check.
Answer Server::hover(const json& params) {
    return atPosition(params, [this](Document& document, Position position) {
        if (document.isPropertyFile()) {
            return Answer::of(nullptr);
        }
        if (requirements_) {
            if (std::optional<json> shown =
                    requirementHoverAt(document.index(), position, *requirements_)) {
                return Answer::of(*shown);
            }
        }
        return Answer::of(hoverAt(document.index(), document.check(), position));
    });
}

// Property files get lenses from proved(), scripts from their check.
Answer Server::codeLens(const json& params) {
    Document* const document = documentOf(params);
    if (document == nullptr) {
        return noDocument(params);
    }
    if (document->isPropertyFile()) {
        return Answer::of(propertyLensesOf(document->index(), document->proved()));
    }
    return Answer::of(codeLensesOf(document->index(), document->check(), document->uri()));
}

Answer Server::documentSymbol(const json& params) {
    Document* const document = documentOf(params);
    if (document == nullptr) {
        return noDocument(params);
    }
    if (document->isPropertyFile()) {
        return Answer::of(json::array());
    }
    return Answer::of(documentSymbolsOf(document->index()));
}

// The range is checked before the property-file case, so a property file without a range still
// gets the error.
Answer Server::codeAction(const json& params) {
    Document* const document = documentOf(params);
    if (document == nullptr) {
        return noDocument(params);
    }
    const json* range = member(params, "range");
    const json* start = range != nullptr ? member(*range, "start") : nullptr;
    const json* end = range != nullptr ? member(*range, "end") : nullptr;
    const std::optional<Position> from = start != nullptr ? positionFrom(*start) : std::nullopt;
    const std::optional<Position> to = end != nullptr ? positionFrom(*end) : std::nullopt;
    if (!from || !to) {
        return Answer::error(ErrorCode::InvalidParams, "codeAction needs a range");
    }
    if (document->isPropertyFile()) {
        return Answer::of(json::array());
    }
    return Answer::of(lintActionsOf(document->index(), document->uri(), Range{*from, *to}));
}

// Takes only RunCommand with an open script's URI first in its arguments. It shows the verdict as
// a message (type 3 when passed, 1 when not) and answers passed, result and verdict; result is
// null when the check was too large.
Answer Server::executeCommand(const json& params) {
    const std::string* const command = stringMember(params, "command");
    if (command == nullptr || *command != RunCommand) {
        return Answer::error(ErrorCode::InvalidParams,
                             "the one command is " + std::string(RunCommand));
    }
    const json* const arguments = member(params, "arguments");
    if (arguments == nullptr || !arguments->is_array() || arguments->empty() ||
        !(*arguments)[0].is_string()) {
        return Answer::error(ErrorCode::InvalidParams,
                             std::string(RunCommand) + " takes the URI of an open script");
    }
    const auto found = documents_.find((*arguments)[0].get<std::string>());
    if (found == documents_.end()) {
        return Answer::error(ErrorCode::InvalidParams,
                             "no open document " + (*arguments)[0].get<std::string>());
    }
    Document& document = *found->second;
    // Run now, as the user asked, not taken from the last check.
    const CheckedScript check =
        document.lost() ? document.check() : checkScript(document.index(), document.name());
    const std::string verdict = verdictText(check);
    notify("window/showMessage", {{"type", check.passed ? 3 : 1},
                                  {"message", std::string(document.name()) + ": " + verdict}});
    return Answer::of(
        {{"passed", check.passed},
         {"result", check.tooLarge ? json(nullptr) : json(sim::resultLine(!check.resultPass))},
         {"verdict", verdict}});
}

// Property files publish their own diagnostics. A script's check diagnostics are followed by the
// lint warnings, which are left out when the check was too large to run.
void Server::publish(Document& document) {
    if (document.isPropertyFile()) {
        notify("textDocument/publishDiagnostics",
               {{"uri", document.uri()},
                {"version", document.version()},
                {"diagnostics", propertyDiagnosticsOf(document.index(), document.proved())}});
        return;
    }
    const CheckedScript& check = document.check();
    json diagnostics = diagnosticsOf(check);
    if (!check.tooLarge) {
        for (json& warning : lintDiagnosticsOf(document.index())) {
            diagnostics.push_back(std::move(warning));
        }
    }
    notify("textDocument/publishDiagnostics", {{"uri", document.uri()},
                                               {"version", document.version()},
                                               {"diagnostics", std::move(diagnostics)}});
}

// Visits URIs in sorted order; one closed since it was queued has no document and is skipped. The
// set is emptied afterwards.
void Server::publishChanged() {
    for (const std::string& uri : changed_) {
        const auto found = documents_.find(uri);
        if (found != documents_.end()) {
            publish(*found->second);
        }
    }
    changed_.clear();
}

// Returns true only at the end of the input; "exit", or keepGoing() turning false, leaves the loop
// and returns false.
bool pump(Server& server, MessageReader& reader, const std::function<bool()>& keepGoing) {
    while (!server.exited() && keepGoing()) {
        Incoming incoming = reader.next();
        switch (incoming.kind) {
            case Incoming::Kind::End:
                return true;
            case Incoming::Kind::Malformed:
                server.receiveMalformed(incoming.reason);
                break;
            case Incoming::Kind::TooLarge:
                server.receiveTooLarge(incoming.size);
                break;
            case Incoming::Kind::Message:
                server.receive(incoming.body);
                break;
        }
        // Changes that come in a burst (typing) are run once, when the burst is read.
        if (!server.exited() && !reader.pending()) {
            server.publishChanged();
        }
    }
    return false;
}

// Returns the server's status when the input ends, and also when "exit" ends the loop; a failed
// write ends the loop early and gives 1.
int serveLsp(int in, int out) {
    // A client that goes away makes a write fail, not the process die.
    std::signal(SIGPIPE, SIG_IGN);
    MessageReader reader(in);
    MessageWriter writer(out);
    Server server([&writer](std::string_view body) { writer.send(body); });
    // keepGoing stops the loop as soon as a write has failed, since nothing more can reach the
    // client.
    if (pump(server, reader, [&writer] { return !writer.failed(); })) {
        return server.exitStatus();
    }
    // The loop ended without the input ending: a failed writer gives 1, otherwise "exit" was read
    // and the shutdown flag decides.
    return writer.failed() ? 1 : server.exitStatus();
}

}  // namespace zelk::suite::lsp
