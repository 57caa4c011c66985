/*
 * Tests CNamedMutex across processes and threads. A holder killed in a forked child frees the
 * mutex for a waiter in the parent. A release hands the mutex to a thread waiting on the same
 * name. Different names map to different lock files inside the common locks folder. Names are
 * suffixed with the process id so concurrent test runs don't share a mutex.
 */
#include "platform/base/namedmutex.h"
#include "platform/base/paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace
{
std::string UniqueName(const char* base)
{
    return std::string(base) + std::to_string(::getpid());
}
} // namespace

TEST(NamedMutex, KilledHolderInAnotherProcessFreesIt)
{
    const std::string name = UniqueName("Tarvix2Mutex");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child creates and owns the mutex, reports the outcome through the pipe and sleeps
    // forever; the parent goes on only after reading that byte, so the mutex is known to be held.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CNamedMutex m;
        char ok = m.Create(name) == CNamedMutex::CreateResult::CreatedOwned ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        // The child never exits on its own; SIGKILL ends it, so the release comes from the process
        // dying, not from any cleanup in the child.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');

    CNamedMutex m;
    EXPECT_EQ(m.Create(name), CNamedMutex::CreateResult::AlreadyExists);
    EXPECT_TRUE(m.IsOpen());
    EXPECT_FALSE(m.IsOwned());
    // The child still holds it, so a 50 ms wait must time out.
    EXPECT_FALSE(m.Wait(50));

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // The wait without a time limit returns once the holder is gone.
    EXPECT_TRUE(m.Wait(CNamedMutex::kInfinite));
    EXPECT_TRUE(m.IsOwned());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));

    // A second object in the same process finds the name still in use and can acquire it only
    // after m.Close.
    CNamedMutex other;
    EXPECT_EQ(other.Create(name), CNamedMutex::CreateResult::AlreadyExists);
    m.Close();
    EXPECT_TRUE(other.Wait(1000));
}

TEST(NamedMutex, WaiterGetsItWhenHolderReleases)
{
    const std::string name = UniqueName("release");
    CNamedMutex holder;
    ASSERT_EQ(holder.Create(name), CNamedMutex::CreateResult::CreatedOwned);
    // Waiting on a mutex the object already owns succeeds at once.
    EXPECT_TRUE(holder.Wait(0)); // owning already

    std::atomic<bool> got{false};
    std::thread waiter(
        [&]
        {
            CNamedMutex w;
            if (w.Open(name) && w.Wait(CNamedMutex::kInfinite))
                got = true;
        });
    // 50 ms gives the waiter thread time to open the mutex and block.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    holder.Release();
    waiter.join();
    EXPECT_TRUE(got);
    // The waiter's object is gone, so the name is free again.
    EXPECT_EQ(holder.Create(name), CNamedMutex::CreateResult::CreatedOwned);

    // An object that was never opened can't be waited on, and an empty name can't be created.
    CNamedMutex closed;
    EXPECT_FALSE(closed.Wait(0));
    EXPECT_EQ(closed.Create(""), CNamedMutex::CreateResult::Failed);
}

TEST(NamedMutex, NamesMapToDistinctFilesInsideTheLocksFolder)
{
    // Names that differ only by a slash, an escaped slash, case, a parent reference, a leading
    // dot, Cyrillic letters or a backslash.
    const char* names[] = {"a/b", "a%2Fb", "A/b", "../x", ".hidden", "Мьютекс", "a\\b"};
    std::set<std::string> files;
    for (const char* n : names)
    {
        std::string f = CNamedMutex::LockFilePath(n);
        EXPECT_EQ(paths::Directory(f), paths::Join(paths::CommonDataDir(), "locks")) << n;
        EXPECT_NE(paths::FileName(f)[0], '.') << n;
        files.insert(f);
    }
    // The set must hold as many paths as there are names, so no two names share a file.
    EXPECT_EQ(files.size(), std::size(names));
}
