// Feeds arbitrary bytes to the language server as an editor's pipe would bring them: framed
// by the transport, each message dispatched to its method, the changed scripts run and
// published whenever the input pauses, as zelk_suite --lsp does. Whatever the input, every
// message the server sends must be one JSON value, and the server must end when its input
// does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unistd.h>

#include "lsp/Server.hpp"
#include "lsp/Transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fds[2] = {-1, -1};
    // The input fits a pipe's buffer (-max_len is well under 64 KiB): written whole, then
    // closed, so the reader meets the end of the input as an editor's exit would leave it.
    if (size > 60000 || ::pipe(fds) != 0) {
        return 0;
    }
    if (::write(fds[1], data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    ::close(fds[1]);
    zelk::suite::lsp::Server server([](std::string_view body) {
        if (!nlohmann::json::accept(body)) {
            std::abort();  // a message that is no JSON would stop any client
        }
    });
    zelk::suite::lsp::MessageReader reader(fds[0]);
    zelk::suite::lsp::pump(server, reader, [] { return true; });
    server.publishChanged();
    ::close(fds[0]);
    return 0;
}
