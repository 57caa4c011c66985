#pragma once
// The rows of one full-text table, read once with the texts a completion shows
// and ranked in the orders its queries sort by. A keystroke then only collects
// the rowids its MATCH finds and hands the kept texts out in rank order,
// instead of reading, filtering and sorting every matching row in SQL.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace completion
{
class SortedRows
{
public:
    // Reads "SELECT rowid, <columns>... ORDER BY rowid" and keeps the columns' texts; kinds
    // has one letter per column: 't' the text, 'i' the integer as decimal
    // text. Rows the statement leaves out are never found. False (and
    // nothing kept) when the statement fails.
    bool Build(sqlite3* db, const std::string& sql, std::string_view kinds);
    // Adds an order: "SELECT rowid, <keys>... ORDER BY ..." ranks the kept rows
    // as it steps them; rows whose keys equal the previous row's share a group
    // (as DISTINCT sees them). Returns the order's number, or -1 on failure.
    int AddOrder(sqlite3* db, const std::string& sql);

    bool Empty() const { return m_rowids.empty(); }
    size_t Rows() const { return m_rowids.size(); }
    // Memory held, in bytes.
    size_t Bytes() const;

    // Appends the ranks in the order of the rowids in column 0 of the
    // statement's rows (bound by the caller; reset here). False when the
    // statement stops with an error.
    bool Collect(sqlite3_stmt* st, int order, std::vector<uint32_t>& ranks) const;
    // Sorts collected ranks and drops repeats.
    static void Arrange(std::vector<uint32_t>& ranks);
    // Arrange marks many ranks in a bitmap and reads them back in order; off:
    // it sorts them.
    static bool bitmapArrangeEnabled;

    uint32_t Group(int order, uint32_t rank) const { return m_orders[order].group[rank]; }
    std::string_view TextView(int order, uint32_t rank, int column) const;

    // The kept texts grow and shrink with realloc, which remaps a large buffer
    // instead of copying it into fresh memory, and an order's ranks are sized
    // once; off: grown by copying, as a string and a vector are.
    static bool remapGrowthEnabled;

    // Collect looks each rowid up from the previous one forward (the full-text
    // scan gives them ascending); off: a binary search over all rows each time.
    static bool forwardFindEnabled;

private:
    // Bytes appended at the end, grown by doubling.
    class TextBuffer
    {
    public:
        TextBuffer() = default;
        TextBuffer(TextBuffer&& other) noexcept { *this = std::move(other); }
        TextBuffer& operator=(TextBuffer&& other) noexcept;
        ~TextBuffer();
        void Append(const char* p, size_t n);
        void Fit(); // capacity down to the size
        size_t Size() const { return m_size; }
        size_t Capacity() const { return m_capacity; }
        std::string_view View() const { return std::string_view(m_data, m_size); }

    private:
        void Resize(size_t capacity);
        char* m_data = nullptr;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };
    struct Order
    {
        std::vector<uint32_t> rankOfRow; // by row (rowid order); UINT32_MAX when not ranked
        std::vector<uint32_t> rowOfRank;
        std::vector<uint32_t> group; // by rank
    };
    int Find(int64_t rowid) const;
    // Find for rowids that mostly ascend: starts at the row after the last one found.
    int FindFrom(int64_t rowid, size_t& next) const;

    int m_columns = 0;
    std::vector<int64_t> m_rowids;  // ascending
    std::vector<uint32_t> m_starts; // where each row's column texts start, then the end
    TextBuffer m_texts;
    std::vector<Order> m_orders;
};

// Fills a completion's rows (six texts each). Reusing, it writes over the
// rows the caller's table held before, so a keystroke reuses the previous
// answer's memory instead of freeing and allocating every text again; the
// rows left over are dropped when the writer ends.
class RowWriter
{
public:
    using Rows = std::vector<std::vector<std::string>>;
    explicit RowWriter(Rows& rows);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    template <class Name, class Alias, class Kind, class Id, class Extra = std::string_view>
    void Add(Name&& name, Alias&& alias, Kind&& kind, Id&& id, Extra&& extra = {})
    {
        if (m_reuse)
            Write(name, alias, kind, id, extra);
        else
            m_rows.push_back({std::string(std::forward<Name>(name)), std::string(std::forward<Alias>(alias)),
                              std::string(std::forward<Kind>(kind)), std::string(),
                              std::string(std::forward<Id>(id)), std::string(std::forward<Extra>(extra))});
        ++m_used;
    }
    size_t Count() const { return m_used; }
    void Reserve(size_t more);

    // Off: the rows are emptied first and every row is made anew.
    static bool reuseEnabled;

private:
    void Write(std::string_view name, std::string_view alias, std::string_view kind, std::string_view id,
               std::string_view extra);

    Rows& m_rows;
    size_t m_used = 0;
    bool m_reuse;
};

// What one open city's completions read once: the houses (ranked as the
// address search sorts them and as the stops-and-houses search does) and the
// firms (ranked as the firm completion sorts them). An order of -1 was not
// read: that search keeps its query.
struct Indexes
{
    SortedRows houses;
    int addressOrder = -1;
    int stopsAndHousesOrder = -1;
    SortedRows firms;
    int firmOrder = -1;
};

// Reads the indexes of the city whose main city id is given, on the
// connection given. Orders that cannot be read stay -1; none is read once
// stop (when given) is set.
std::unique_ptr<Indexes> ReadIndexes(sqlite3* db, int32_t cityId, const std::atomic<bool>* stop = nullptr);

// Reads the indexes on a connection and thread of their own, so that opening a
// city and the keystrokes meanwhile (which keep their queries) do not wait.
class Reader
{
public:
    Reader(const std::string& dbPath, int32_t cityId);
    ~Reader(); // interrupts the reading and waits for the thread
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The indexes once read (handed over once); null while reading unless
    // told to wait. A failed reading gives indexes without orders.
    std::unique_ptr<Indexes> Take(bool wait);

    // The reading connection takes no lock around each call (only its thread
    // uses it); off: serialized as the library's default.
    static bool unlockedConnectionEnabled;

private:
    void Run(std::string dbPath, int32_t cityId);

    std::mutex m_mutex;
    std::condition_variable m_finishedSignal;
    bool m_finished = false;
    std::atomic<bool> m_stopping = false;
    sqlite3* m_db = nullptr; // while reading, for interrupting
    std::unique_ptr<Indexes> m_result;
    std::thread m_thread;
};
} // namespace completion
