// The progress log's copy: what passes through stdout while a capture runs
// is kept, and still reaches file descriptor 1.
#include "outputlog.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
