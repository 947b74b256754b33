#include "platform/MemoryRelease.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
// What a worker thread frees goes back to the system, not only what the main
// heap frees: once a worker has freed a MiB, its heap keeps little of it.
TEST(MemoryRelease, WorkerHeapGivesBackItsTop)
{
    Pemrox::keepHeapTopsSmall();
    std::size_t kept = 0;
    std::thread([&kept] {
        constexpr std::size_t block = 4000;
        std::vector<void *> blocks;
        blocks.reserve(1024); // below the blocks, not between them
        const auto fill = [&blocks](std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                blocks.push_back(::malloc(block));
                std::memset(blocks.back(), 1, block);
            }
        };
        const auto freeAll = [&blocks] {
            for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
                ::free(*b);
            blocks.clear();
        };
        fill(256);
        freeAll();
        // What the heap kept is what fits before it grows again.
        const std::size_t held = ::mallinfo2().arena;
        while (::mallinfo2().arena == held && blocks.size() < 1024)
            fill(1);
        kept = (blocks.size() - 1) * block;
        freeAll();
    }).join();
    EXPECT_LT(kept, 64u * 1024);
}
#endif

} // namespace
