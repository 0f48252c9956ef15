#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>

#include "run/FileSource.hpp"
#include "run/Interruption.hpp"

#include <gtest/gtest.h>

namespace zelk::suite {
namespace {

namespace fs = std::filesystem;

// Files of every size around the buffer's, read whole, as a regular file known to be one
// (which ends at the first short read) and as any path (which reads until a read gives
// nothing); one source serves them all in turn.
TEST(FileSourceTest, ReadsEveryFileWholeAroundItsBufferSize) {
    const fs::path dir = fs::temp_directory_path() / "zelk-file-source";
    fs::create_directories(dir);
    FileSource source;
    std::istream in(&source);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535},
                                   std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            text += static_cast<char>('a' + i % 26);
        }
        const fs::path path = dir / ("f" + std::to_string(size));
        std::ofstream(path, std::ios::binary) << text;
        for (const bool regular : {true, false}) {
            const Status opened = source.open(path.string(), regular);
            ASSERT_TRUE(opened) << opened.reason();
            in.clear();
            std::string read;
            std::array<char, 4096> chunk{};
            while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
                read.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
            }
            EXPECT_EQ(read.size(), size) << size << (regular ? " regular" : "");
            EXPECT_TRUE(read == text) << size;
        }
    }
    fs::remove_all(dir);
}

TEST(FileSourceTest, MissingFilesAndDirectoriesDoNotOpen) {
    FileSource source;
    const Status missing = source.open("/nonexistent/zelk.zelk");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.reason(), "No such file or directory");
    const Status directory = source.open(fs::temp_directory_path().string());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.reason(), "is a directory");
}

// Reads the first block of `path`, is interrupted, and reads on: 0 when the read failed and
// the source says it was interrupted.
int readThroughAnInterruption(const std::string& path) {
    FileSource source;
    if (!source.open(path, true)) {
        return 3;
    }
    std::istream in(&source);
    in.exceptions(std::ios::badbit);
    std::array<char, 1024> some{};
    in.read(some.data(), some.size());
    requestInterruption(SIGINT);
    bool failed = false;
    try {
        in.ignore(std::numeric_limits<std::streamsize>::max());
    } catch (const std::ios_base::failure&) {
        failed = true;
    }
    return failed && source.interrupted() ? 0 : 1;
}

// An interruption stops a read at the next block: the source says so, and the read fails.
// In a process of its own: an interruption cannot be taken back.
TEST(FileSourceDeathTest, AnInterruptedReadStopsAndSaysSo) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zelk-interrupted-" + std::to_string(::getpid()) + ".zelk"))
                                 .string();
    std::ofstream(path) << std::string(200000, 'x');
    EXPECT_EXIT(std::_Exit(readThroughAnInterruption(path)), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace zelk::suite
