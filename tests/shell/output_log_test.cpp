// The progress log's copy: what passes through stdout while a capture runs
// is kept, and still reaches file descriptor 1; messages on stderr start on
// a line of their own.
#include "outputlog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(OutputLog, CopiesWhatPassesWhileCapturingAndStillWritesIt)
{
    // File descriptor 1 goes into a pipe for the test, so what the stream
    // writes can be read back.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(pipeEnds[1], STDOUT_FILENO), STDOUT_FILENO);

    ASSERT_TRUE(outputlog::Install());
    std::printf("before\n");
    outputlog::BeginCapture();
    std::printf("Check ROM\n");
    std::printf("  Reading Header");   // the core's last line may lack its newline
    const std::string copy = outputlog::EndCapture();
    std::printf("after\n");
    std::fflush(stdout);
    const std::string empty = outputlog::EndCapture();

    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipeEnds[1]);
    std::string written;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) written.append(buffer, size_t(n));
    close(pipeEnds[0]);

    EXPECT_EQ(copy, "Check ROM\n  Reading Header");
    EXPECT_EQ(empty, "");
    EXPECT_EQ(written, "before\nCheck ROM\n  Reading Headerafter\n");
}

// Standard output and standard error in one file, as on a terminal: a
// message never runs on at the end of a log line that is still open.
TEST(OutputLog, MessagesOnStandardErrorStartOnALineOfTheirOwn)
{
    char name[] = "/tmp/vesk-output-log-XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO), savedError = dup(STDERR_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(dup2(file, STDOUT_FILENO), STDOUT_FILENO);
    ASSERT_EQ(dup2(file, STDERR_FILENO), STDERR_FILENO);

    ASSERT_TRUE(outputlog::Install());
    std::printf("  Reading Header\n");
    std::printf("  Allocate 4 x 16k ROM Bank ");   // the step's result comes later
    std::fprintf(stderr, "BeVESK: %s\n", "The game can not be started");
    std::fprintf(stderr, "VESK: can not write x.sav\n");   // after a whole line: nothing added
    std::printf("  Allocate 1 x 8k VROM Bank ");
    std::printf(" Ok\n");
    std::fflush(stdout);
    std::fflush(stderr);

    dup2(savedOut, STDOUT_FILENO);
    dup2(savedError, STDERR_FILENO);
    close(savedOut);
    close(savedError);
    std::string written;
    char buffer[256];
    lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) written.append(buffer, size_t(n));
    close(file);

    EXPECT_EQ(written, "  Reading Header\n  Allocate 4 x 16k ROM Bank \nBeVESK: The game can not be started\n"
                       "VESK: can not write x.sav\n  Allocate 1 x 8k VROM Bank  Ok\n");
}

}  // namespace
