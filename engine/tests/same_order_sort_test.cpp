// The block partition's sort, on one thread and with the parts its partitions
// leave sorted on other threads, against std::sort: the same order, equal
// elements included, on inputs of many shapes and sizes.
#include "engine/SameOrderSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{
struct Item
{
    std::uint64_t key;
    std::uint32_t tag; // where the item started: tells equal keys apart
};

bool KeyLess(const Item& a, const Item& b)
{
    return a.key < b.key;
}

std::vector<std::uint32_t> Tags(const std::vector<Item>& v)
{
    std::vector<std::uint32_t> out;
    for (const Item& i : v)
        out.push_back(i.tag);
    return out;
}

// Keys that drive std::sort's quicksort into its worst case (McIlroy's
// adversary: keys are fixed only as the comparisons ask for them), so that
// the depth limit and the heap sort behind it are reached.
std::vector<std::uint64_t> AdversaryKeys(std::size_t n)
{
    const std::uint64_t gas = n;
    std::vector<std::uint64_t> val(n, gas);
    std::vector<std::uint32_t> ptr(n);
    for (std::uint32_t i = 0; i < n; ++i)
        ptr[i] = i;
    std::uint64_t nsolid = 0, candidate = 0;
    auto cmp = [&](std::uint32_t x, std::uint32_t y)
    {
        if (val[x] == gas && val[y] == gas)
        {
            if (x == candidate)
                val[x] = nsolid++;
            else
                val[y] = nsolid++;
        }
        if (val[x] == gas)
            candidate = x;
        else if (val[y] == gas)
            candidate = y;
        return val[x] < val[y];
    };
    std::sort(ptr.begin(), ptr.end(), cmp);
    for (auto& v : val)
        if (v == gas)
            v = nsolid++;
    return val;
}
} // namespace

TEST(SameOrderSort, GivesStdSortsOrder)
{
    std::mt19937_64 rng(20261213);
    using Shape = std::function<std::uint64_t(std::size_t i, std::size_t n)>;
    const std::pair<const char*, Shape> shapes[] = {
        {"random", [&](std::size_t, std::size_t n) { return rng() % (n * 4 + 1); }},
        {"few keys", [&](std::size_t, std::size_t) { return rng() % 5; }},
        {"pairs", [&](std::size_t i, std::size_t) { return (i / 2) * 2654435761u % 1000003; }},
        {"sorted", [](std::size_t i, std::size_t) { return i; }},
        {"reversed", [](std::size_t i, std::size_t n) { return n - i; }},
        {"all equal", [](std::size_t, std::size_t) { return 7; }},
        {"organ pipe", [](std::size_t i, std::size_t n) { return std::min(i, n - i); }},
        {"sawtooth", [](std::size_t i, std::size_t) { return i % 97; }},
    };
    // The sorts under test: one thread, and parts of at least 20 (so that
    // small inputs are split too) or of the default size on 2, 3 or 4 threads.
    using Sorter = std::function<void(Item*, Item*)>;
    const std::pair<const char*, Sorter> sorters[] = {
        {"one thread", [](Item* a, Item* b) { sameorder::Sort(a, b, KeyLess); }},
        {"2 threads", [](Item* a, Item* b) { sameorder::ParallelSort(a, b, KeyLess, 2, 20); }},
        {"3 threads", [](Item* a, Item* b) { sameorder::ParallelSort(a, b, KeyLess, 3, 20); }},
        {"4 threads", [](Item* a, Item* b) { sameorder::ParallelSort(a, b, KeyLess, 4, 20); }},
        {"4 threads, default parts", [](Item* a, Item* b) { sameorder::ParallelSort(a, b, KeyLess, 4); }},
        {"one thread, a stop never set",
         [](Item* a, Item* b)
         {
             const std::atomic<bool> never{false};
             sameorder::Sort(a, b, KeyLess, &never);
         }},
        {"3 threads, a stop never set",
         [](Item* a, Item* b)
         {
             const std::atomic<bool> never{false};
             sameorder::ParallelSort(a, b, KeyLess, 3, 20, &never);
         }},
    };
    const std::size_t sizes[] = {0, 1, 2, 3, 16, 17, 31, 127, 128, 129, 255, 256, 1000, 4099, 60000, 300000};
    for (const auto& [name, shape] : shapes)
        for (std::size_t n : sizes)
        {
            std::vector<Item> items;
            for (std::size_t i = 0; i < n; ++i)
                items.push_back(Item{shape(i, n), std::uint32_t(i)});
            std::vector<Item> expected = items;
            std::sort(expected.begin(), expected.end(), KeyLess);
            for (const auto& [sorterName, sorter] : sorters)
            {
                std::vector<Item> got = items;
                sorter(got.data(), got.data() + got.size());
                EXPECT_EQ(Tags(got), Tags(expected)) << name << " " << n << " " << sorterName;
            }
        }
    for (std::size_t n : {200u, 3000u, 20000u})
    {
        const std::vector<std::uint64_t> keys = AdversaryKeys(n);
        std::vector<Item> items;
        for (std::size_t i = 0; i < n; ++i)
            items.push_back(Item{keys[i] / 3, std::uint32_t(i)}); // triples of equal keys
        std::vector<Item> expected = items;
        std::sort(expected.begin(), expected.end(), KeyLess);
        for (const auto& [sorterName, sorter] : sorters)
        {
            std::vector<Item> got = items;
            sorter(got.data(), got.data() + got.size());
            EXPECT_EQ(Tags(got), Tags(expected)) << "adversary " << n << " " << sorterName;
        }
    }
}

// A stop set before or while the sort runs ends it early, with every element
// still in the range once.
TEST(SameOrderSort, AStopLeavesTheElements)
{
    std::mt19937_64 rng(7);
    std::vector<Item> items;
    for (std::uint32_t i = 0; i < 300000; ++i)
        items.push_back(Item{rng() % 100000, i});
    auto sortedTags = [](std::vector<Item> v)
    {
        std::vector<std::uint32_t> tags = Tags(v);
        std::sort(tags.begin(), tags.end());
        return tags;
    };
    const std::vector<std::uint32_t> all = sortedTags(items);
    for (int threads : {1, 4})
    {
        std::atomic<bool> stop{true};
        std::vector<Item> got = items;
        sameorder::ParallelSort(got.data(), got.data() + got.size(), KeyLess, threads, 1000, &stop);
        EXPECT_EQ(Tags(got), Tags(items)) << threads << " threads: stopped before the first partition";

        stop = false;
        got = items;
        std::thread stopper([&] { stop = true; });
        sameorder::ParallelSort(got.data(), got.data() + got.size(), KeyLess, threads, 1000, &stop);
        stopper.join();
        EXPECT_EQ(sortedTags(got), all) << threads << " threads";
    }
}

// A stop set during the first partition of a large range: with
// withinPartition the sort ends a few thousand comparisons later, without it
// the partition runs through the whole range first; every element stays.
TEST(SameOrderSort, AStopWithinPartitionEndsThePartition)
{
    std::mt19937_64 rng(11);
    std::vector<Item> items;
    for (std::uint32_t i = 0; i < 300000; ++i)
        items.push_back(Item{rng() % 100000, i});
    for (int threads : {1, 4})
        for (bool within : {false, true})
        {
            std::atomic<bool> stop{false};
            std::atomic<long> compared{0};
            auto less = [&](const Item& a, const Item& b)
            {
                if (compared.fetch_add(1, std::memory_order_relaxed) == 5000)
                    stop = true;
                return KeyLess(a, b);
            };
            std::vector<Item> got = items;
            sameorder::ParallelSort(got.data(), got.data() + got.size(), less, threads, 1000, &stop, within);
            std::vector<std::uint32_t> tags = Tags(got), expected = Tags(items);
            std::sort(tags.begin(), tags.end());
            EXPECT_EQ(tags, expected) << threads << " threads, within " << within;
            if (within)
                EXPECT_LT(compared.load(), 5000 + 4 * 2048) << threads << " threads";
            else
                EXPECT_GT(compared.load(), long(items.size())) << threads << " threads";
        }
}
