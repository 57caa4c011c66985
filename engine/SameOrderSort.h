#pragma once
// A sort that leaves a range in exactly the order std::sort of this standard
// library leaves it, equal elements included: the same introsort (median of
// three to the front, Hoare's unguarded partition, heap sort past the depth
// limit, insertion sort at the end), with the partition's stops found a block
// at a time without a branch per element. The pairs it swaps and where it
// cuts follow from the comparisons alone, so they are std::sort's; a test
// holds the two side by side on many shapes of input.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace sameorder
{
namespace detail
{
constexpr std::ptrdiff_t kThreshold = 16; // std::sort's insertion-sort threshold
constexpr int kBlock = 64;

template <class T, class Less> void UnguardedLinearInsert(T* last, Less& less)
{
    T value = std::move(*last);
    T* next = last - 1;
    while (less(value, *next))
    {
        *last = std::move(*next);
        last = next;
        --next;
    }
    *last = std::move(value);
}

template <class T, class Less> void InsertionSort(T* first, T* last, Less& less)
{
    if (first == last)
        return;
    for (T* i = first + 1; i != last; ++i)
    {
        if (less(*i, *first))
        {
            T value = std::move(*i);
            std::move_backward(first, i, i + 1);
            *first = std::move(value);
        }
        else
            UnguardedLinearInsert(i, less);
    }
}

template <class T, class Less> void MoveMedianToFirst(T* result, T* a, T* b, T* c, Less& less)
{
    if (less(*a, *b))
    {
        if (less(*b, *c))
            std::iter_swap(result, b);
        else if (less(*a, *c))
            std::iter_swap(result, c);
        else
            std::iter_swap(result, a);
    }
    else if (less(*a, *c))
        std::iter_swap(result, a);
    else if (less(*b, *c))
        std::iter_swap(result, c);
    else
        std::iter_swap(result, b);
}

// Hoare's unguarded partition of [first, last) around *pivot (outside it).
// While the two ends are two blocks apart, the stops of a block from each end
// are noted first and swapped in pairs, the k-th from the left with the k-th
// from the right, as the one-at-a-time loop pairs them; the ends then move to
// the first stop not swapped (or past the block), and the loop finishes.
// stop (when given) set ends it within a few thousand elements, the range in
// some order of its elements and the cut returned anywhere in it.
template <class T, class Less>
T* Partition(T* first, T* last, const T* pivot, Less& less, const std::atomic<bool>* stop = nullptr)
{
    const T& p = *pivot;
    for (unsigned round = 0; last - first >= 2 * kBlock; ++round)
    {
        if (stop && round % 16 == 15 && stop->load(std::memory_order_relaxed))
            return first;
        std::uint8_t left[kBlock], right[kBlock];
        int nl = 0, nr = 0;
        for (int i = 0; i < kBlock; ++i)
        {
            left[nl] = std::uint8_t(i);
            nl += !less(first[i], p);
        }
        for (int i = 0; i < kBlock; ++i)
        {
            right[nr] = std::uint8_t(i);
            nr += !less(p, last[-1 - i]);
        }
        const int m = std::min(nl, nr);
        for (int k = 0; k < m; ++k)
            std::iter_swap(first + left[k], last - 1 - right[k]);
        first += nl > m ? left[m] : kBlock;
        last -= nr > m ? right[m] : kBlock;
    }
    for (;;)
    {
        while (less(*first, p))
            ++first;
        --last;
        while (less(p, *last))
            --last;
        if (!(first < last))
            return first;
        std::iter_swap(first, last);
        ++first;
    }
}

// stop (when given) set ends the sort at its next partition, the range left
// in some order of its elements; with withinPartition, also within a
// partition.
inline bool Stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

template <class T, class Less>
void IntrosortLoop(T* first, T* last, long depthLimit, Less& less, const std::atomic<bool>* stop = nullptr,
                   bool withinPartition = false)
{
    const std::atomic<bool>* partitionStop = withinPartition ? stop : nullptr;
    while (last - first > kThreshold)
    {
        if (Stopped(stop))
            return;
        if (depthLimit == 0)
        {
            std::partial_sort(first, last, last, less);
            return;
        }
        --depthLimit;
        T* mid = first + (last - first) / 2;
        MoveMedianToFirst(first, first + 1, mid, last - 1, less);
        T* cut = Partition(first + 1, last, first, less, partitionStop);
        IntrosortLoop(cut, last, depthLimit, less, stop, withinPartition);
        last = cut;
    }
}

// The introsort of [first, last) from depthLimit, then its insertion pass
// (guarded: the element before first, if any, is no greater than any in it).
template <class T, class Less>
void Finish(T* first, T* last, long depthLimit, Less& less, const std::atomic<bool>* stop,
            bool withinPartition)
{
    IntrosortLoop(first, last, depthLimit, less, stop, withinPartition);
    if (!Stopped(stop))
        InsertionSort(first, last, less);
}

// As IntrosortLoop followed by the insertion pass, with the part right of a
// cut handed to another thread while spare threads remain and both parts are
// at least grain long. Neither the introsort nor the insertion pass moves an
// element across a cut (all left of it are no greater than all right of it),
// so the two parts end as the one-thread sort leaves them.
template <class T, class Less>
void SplitLoop(T* first, T* last, long depthLimit, Less less, int spare, std::ptrdiff_t grain,
               const std::atomic<bool>* stop, bool withinPartition)
{
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(std::max(spare, 0)));
    while (spare > 1 && depthLimit > 0 && last - first > 2 * grain && !Stopped(stop))
    {
        --depthLimit;
        T* mid = first + (last - first) / 2;
        MoveMedianToFirst(first, first + 1, mid, last - 1, less);
        T* cut = Partition(first + 1, last, first, less, withinPartition ? stop : nullptr);
        const int given = spare / 2;
        bool handed = false;
        if (last - cut >= grain)
            try
            {
                helpers.emplace_back(
                    [=] { SplitLoop(cut, last, depthLimit, less, given, grain, stop, withinPartition); });
                handed = true;
                spare -= given;
            }
            catch (...)
            {
                spare = 1; // no thread to be had: the rest on this one
            }
        if (!handed)
            SplitLoop(cut, last, depthLimit, less, 1, grain, stop, withinPartition);
        last = cut;
    }
    Finish(first, last, depthLimit, less, stop, withinPartition);
    for (std::thread& t : helpers)
        t.join();
}
} // namespace detail

template <class T, class Less>
void Sort(T* first, T* last, Less less, const std::atomic<bool>* stop = nullptr, bool withinPartition = false)
{
    if (first == last)
        return;
    const long depth = long(std::bit_width(std::uint64_t(last - first)) - 1) * 2;
    detail::IntrosortLoop(first, last, depth, less, stop, withinPartition);
    if (detail::Stopped(stop))
        return;
    if (last - first > detail::kThreshold)
    {
        detail::InsertionSort(first, first + detail::kThreshold, less);
        for (T* i = first + detail::kThreshold; i != last; ++i)
            detail::UnguardedLinearInsert(i, less);
    }
    else
        detail::InsertionSort(first, last, less);
}

// Sort's order, with parts of at least grain elements left by its partitions
// sorted on up to threads threads (one: Sort itself). stop and
// withinPartition as for Sort.
template <class T, class Less>
void ParallelSort(T* first, T* last, Less less, int threads, std::ptrdiff_t grain = 65536,
                  const std::atomic<bool>* stop = nullptr, bool withinPartition = false)
{
    grain = std::max<std::ptrdiff_t>(grain, detail::kThreshold + 1);
    if (threads <= 1 || last - first <= 2 * grain)
    {
        Sort(first, last, less, stop, withinPartition);
        return;
    }
    const long depth = long(std::bit_width(std::uint64_t(last - first)) - 1) * 2;
    detail::SplitLoop(first, last, depth, less, threads, grain, stop, withinPartition);
}
} // namespace sameorder
