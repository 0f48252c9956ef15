/*
 * Turns a script path into a key by splitting it at its last slash, resolving the folder part once
 * through realpath (or, when that fails, an absolute, lexically normal path) and caching the
 * result with a trailing slash, then appending the last name unchanged. writtenThrough follows
 * symbolic links at the path itself, at most 40 hops, joining each relative target to the link's
 * own folder.
 */
#include "run/PathKeys.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zelk::suite {

std::string PathKeys::keyOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "s/f.zelk" gives folder "s" and name "f.zelk"; "/f.zelk" gives folder "/"; "f.zelk" gives
    // folder ".".
    const std::string_view folder = slash == std::string_view::npos ? std::string_view(".")
                                    : slash == 0                    ? std::string_view("/")
                                                                    : path.substr(0, slash);
    const std::string_view name = path.substr(slash + 1);  // npos + 1 is 0
    auto known = folders_.find(folder);
    if (known == folders_.end()) {
        std::string resolved;
        if (char* const real = ::realpath(std::string(folder).c_str(), nullptr)) {
            resolved = real;
            std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
        } else {
            std::error_code ec;
            resolved = std::filesystem::absolute(folder, ec).lexically_normal().string();
        }
        // A resolved root is already "/", so the check keeps "/" + "f.zelk" from gaining a second
        // slash.
        if (!resolved.ends_with('/')) {
            resolved += '/';
        }
        known = folders_.emplace(folder, std::move(resolved)).first;
    }
    return known->second + std::string(name);
}

std::string writtenThrough(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path target = path;
    std::error_code ec;
    // An error from is_symlink reads as false and ends the loop; the error is not reported, and
    // the last path reached is returned.
    for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            break;
        }
        // A link "d/l" pointing at "f" continues at "d/f".
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target.string();
}

}  // namespace zelk::suite
