#pragma once

// Whether a script passed, and if not, every reason why: each cause of failure is recorded,
// with its text, where it is found (the file could not be opened, the run stopped short,
// the verdict was not the expected one, the transcript or the snapshot failed). The reports
// print these texts; none of them works a reason out again.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::suite {

class Verdict {
public:
    enum class Cause : std::uint8_t {
        NotOpened,    // the script could not be opened or read
        NotRunToEnd,  // a line over the bound, a read error, no memory
        WrongResult,  // RESULT PASS where FAIL was expected, or the other way round
        Transcript,   // its transcript could not be written
        Snapshot,     // its snapshot differs, is missing where required, or failed
        Lint,         // --strict: a check warned about one of its lines
    };
    struct Failure {
        Cause cause;
        std::string text;
    };

    // Records one more reason why the script did not pass.
    void fail(Cause cause, std::string text) { failures_.push_back({cause, std::move(text)}); }

    bool passed() const { return failures_.empty(); }
    bool failedFor(Cause cause) const { return !reason(cause).empty(); }
    // The text of the first failure of `cause`, or empty.
    std::string_view reason(Cause cause) const {
        for (const Failure& failure : failures_) {
            if (failure.cause == cause) {
                return failure.text;
            }
        }
        return {};
    }
    const std::vector<Failure>& failures() const { return failures_; }
    // Every reason, in the order found, in one line: "expected RESULT PASS, got RESULT FAIL;
    // transcript differs from x.out".
    std::string summary() const {
        std::string line;
        for (const Failure& failure : failures_) {
            line += line.empty() ? "" : "; ";
            line += failure.text;
        }
        return line;
    }

private:
    std::vector<Failure> failures_;
};

}  // namespace zelk::suite
