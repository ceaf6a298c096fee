/*
 * Tests StandardOutputCapture, which collects what the process writes to standard output as lines
 * from start() until finish() or its destruction, and passes the same text on to standard error.
 * Each test points descriptors 1 and 2 at files in a temporary folder through
 * RedirectedDescriptor. Those files are read afterward to show what leaked to the real output and
 * what reached standard error. Once capture ends, standard output must be back on the target it
 * had before.
 */
#include "host/StandardOutputCapture.h"
#include "platform/foundation/NSError.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using host::StandardOutputCapture;

namespace {

// Points a standard descriptor at a file (or closes it) while it lives, then
// puts the descriptor back as it was.
class RedirectedDescriptor {
public:
    // The saved copy is placed at descriptor 3 or above with close-on-exec, so that closing or
    // replacing the standard descriptor below does not lose it.
    RedirectedDescriptor(int descriptor, const std::filesystem::path* file)
        : m_descriptor(descriptor)
        , m_saved(::fcntl(descriptor, F_DUPFD_CLOEXEC, 3))
    {
        // Flushing both the iostream and stdio buffers before the swap sends text already written
        // to the target it was written for.
        std::cout.flush();
        std::fflush(stdout);
        if (file) {
            int opened = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(opened, descriptor);
            ::close(opened);
        } else {
            ::close(descriptor);
        }
    }
    // Flushes again so that text written during the redirection lands in the file before the
    // original descriptor is put back.
    ~RedirectedDescriptor()
    {
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(m_saved, m_descriptor);
        ::close(m_saved);
    }

private:
    int m_descriptor;
    int m_saved;
};

class StandardOutputCaptureTest : public ::testing::Test {
protected:
    lorvane::testing::TemporaryFolder m_folder { "lorvane-capture" };
    std::filesystem::path m_output = m_folder / "output";
    std::filesystem::path m_errors = m_folder / "errors";
};

TEST_F(StandardOutputCaptureTest, KeepsEveryWayOfPrintingInOrderAndPassesItOnToStandardError)
{
    std::vector<std::string> lines;
    {
        RedirectedDescriptor output(STDOUT_FILENO, &m_output);
        RedirectedDescriptor errors(STDERR_FILENO, &m_errors);
        auto capture = StandardOutputCapture::start();
        ASSERT_TRUE(capture);

        std::cout << "from cout\n";
        std::printf("from printf %d\n", 2);
        // The raw write bypasses both the stdio and iostream buffers. Its double line feed checks
        // that an empty line is kept as "".
        ASSERT_EQ(::write(STDOUT_FILENO, "from write\n\n", 12), 12);
        // Text without a final line feed is still returned as a line by finish(), and it reaches
        // standard error with a line feed added.
        std::cout << "no line feed";
        lines = capture->finish();
        // Written after finish(), this must land in the file behind standard output, which shows
        // that the descriptor was given back.
        std::cout << "after" << std::flush;
    }

    EXPECT_EQ(lines, (std::vector<std::string> { "from cout", "from printf 2", "from write", "", "no line feed" }));
    EXPECT_EQ(lorvane::testing::readFile(m_errors), "from cout\nfrom printf 2\nfrom write\n\nno line feed\n");
    EXPECT_EQ(lorvane::testing::readFile(m_output), "after");
}

TEST_F(StandardOutputCaptureTest, KeepsMoreThanAPipeHoldsFromSeveralThreads)
{
    // Two threads of 20000 short lines each are more than a pipe holds, so the capture has to keep
    // draining while the threads write.
    constexpr int linesPerThread = 20000;
    std::vector<std::string> lines;
    {
        RedirectedDescriptor output(STDOUT_FILENO, &m_output);
        RedirectedDescriptor errors(STDERR_FILENO, &m_errors);
        auto capture = StandardOutputCapture::start();
        ASSERT_TRUE(capture);

        std::vector<std::thread> printers;
        for (char name : { 'a', 'b' }) {
            printers.emplace_back([name] {
                for (int index = 0; index < linesPerThread; ++index)
                    std::cout << std::string(1, name) + std::to_string(index) + "\n";
            });
        }
        for (auto& printer : printers)
            printer.join();
        lines = capture->finish();
    }

    ASSERT_EQ(lines.size(), 2u * linesPerThread);
    // Lines from the two threads may interleave, but each thread's own lines must arrive in order
    // with none lost. next holds the index expected next from 'a' and from 'b'.
    int next[2] = { 0, 0 };
    for (const std::string& line : lines) {
        int which = line[0] - 'a';
        ASSERT_EQ(line.substr(1), std::to_string(next[which])) << line;
        ++next[which];
    }
    // Nothing leaked to the real standard output while capture was on.
    EXPECT_EQ(lorvane::testing::readFile(m_output), "");
}

TEST_F(StandardOutputCaptureTest, AClosedStandardOutputIsClosedAgainAfter)
{
    std::vector<std::string> lines;
    bool openAfter = true;
    {
        // Standard output is closed before the capture starts, and it must be closed again once
        // the capture finishes.
        RedirectedDescriptor output(STDOUT_FILENO, nullptr);
        RedirectedDescriptor errors(STDERR_FILENO, &m_errors);
        auto capture = StandardOutputCapture::start();
        ASSERT_TRUE(capture);

        std::printf("while closed\n");
        lines = capture->finish();
        // F_GETFD returns -1 for a descriptor that is not open.
        openAfter = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
    }

    EXPECT_EQ(lines, (std::vector<std::string> { "while closed" }));
    EXPECT_FALSE(openAfter);
}

TEST_F(StandardOutputCaptureTest, EndingWithoutFinishGivesStandardOutputBack)
{
    {
        RedirectedDescriptor output(STDOUT_FILENO, &m_output);
        RedirectedDescriptor errors(STDERR_FILENO, &m_errors);
        {
            // capture is destroyed without finish(). Its destructor must still restore standard
            // output, and the captured text must still reach standard error.
            auto capture = StandardOutputCapture::start();
            ASSERT_TRUE(capture);
            std::cout << "captured\n";
        }
        std::cout << "after" << std::flush;
    }

    EXPECT_EQ(lorvane::testing::readFile(m_output), "after");
    EXPECT_EQ(lorvane::testing::readFile(m_errors), "captured\n");
}

} // namespace
