/*
 * Builds in-memory copies of full-text tables for completion. SortedRows keeps rowids in ascending
 * order, packs each row's column texts into one byte buffer with an offset table, and holds any
 * number of orders that map each row to a rank and each rank back to a row, with a group number
 * shared by rows with equal keys. Collect maps a query's rowids to ranks in one order, Arrange
 * sorts and dedups them, and TextView reads a column at a rank. ReadIndexes builds the house and
 * firm tables for one city, and Reader runs it on its own thread and connection, handing the
 * result to Take under a mutex. RowWriter refills a vector of six-string rows, reusing strings
 * already there.
 */
#include "core/CompletionIndex.h"

#include "core/FtsFolding.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>

namespace completion
{
namespace
{
// Marks a row that an order's query did not return, so the row has no rank in that order.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// A key value as the sorter and DISTINCT compare it: NULLs equal each other,
// numbers by value whatever their storage class, texts and blobs by bytes.
struct Key
{
    int type = SQLITE_NULL;
    double number = 0;
    std::string bytes;

    // Floats are stored as INTEGER so that an integer 3 and a real 3.0 both become number 3 and
    // compare equal; a text or blob with a null pointer is stored as empty bytes.
    void Read(sqlite3_stmt* st, int column)
    {
        type = sqlite3_column_type(st, column);
        if (type == SQLITE_FLOAT)
            type = SQLITE_INTEGER;
        if (type == SQLITE_INTEGER)
        {
            number = sqlite3_column_double(st, column);
            bytes.clear();
        }
        else if (type != SQLITE_NULL)
        {
            const void* p = type == SQLITE_BLOB ? sqlite3_column_blob(st, column)
                                                : static_cast<const void*>(sqlite3_column_text(st, column));
            bytes.assign(p ? static_cast<const char*>(p) : "", size_t(sqlite3_column_bytes(st, column)));
        }
    }
    bool operator==(const Key& o) const
    {
        if (type != o.type)
            return false;
        if (type == SQLITE_INTEGER)
            return number == o.number;
        // Two NULLs count as equal here, unlike in SQL, so a run of NULL keys shares one group.
        return type == SQLITE_NULL || bytes == o.bytes;
    }
};
} // namespace

bool SortedRows::remapGrowthEnabled = true;

// Frees this buffer, takes the other's pointer, size and capacity, and leaves the other empty;
// moving into itself does nothing.
SortedRows::TextBuffer& SortedRows::TextBuffer::operator=(TextBuffer&& other) noexcept
{
    if (this != &other)
    {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

SortedRows::TextBuffer::~TextBuffer()
{
    std::free(m_data);
}

// Capacity 0 frees the block and leaves m_data null. Otherwise it either reallocs or mallocs a new
// block and copies the m_size bytes in use; the old block is not freed before a failure is known.
void SortedRows::TextBuffer::Resize(size_t capacity)
{
    char* data = nullptr;
    if (capacity == 0)
        std::free(m_data);
    else if (remapGrowthEnabled)
        data = static_cast<char*>(std::realloc(m_data, capacity));
    else if ((data = static_cast<char*>(std::malloc(capacity))))
    {
        if (m_size)
            std::memcpy(data, m_data, m_size);
        std::free(m_data);
    }
    if (capacity && !data)
        throw std::bad_alloc(); // the old bytes stay with the rows
    m_data = data;
    m_capacity = capacity;
}

void SortedRows::TextBuffer::Append(const char* p, size_t n)
{
    if (n == 0)
        return;
    // Growth takes the largest of the bytes needed, double the capacity and 4096: appending 10
    // bytes to an empty buffer gives 4096, and appending 100 at size 4090 of 4096 gives 8192.
    if (m_capacity - m_size < n)
        Resize(std::max({m_size + n, m_capacity * 2, size_t(4096)}));
    std::memcpy(m_data + m_size, p, n);
    m_size += n;
}

// Trims the capacity to exactly the bytes in use; an empty buffer is freed.
void SortedRows::TextBuffer::Fit()
{
    if (m_capacity != m_size)
        Resize(m_size);
}

// The query must return the rowid and then one column per kinds character. An 'i' column is read
// as an int and stored as decimal text, and every other column as its text bytes, with NULL stored
// as empty. m_starts gets one offset per cell, so with kinds "tti" row 1 uses cells 3 to 5.
bool SortedRows::Build(sqlite3* db, const std::string& sql, std::string_view kinds)
{
    *this = SortedRows();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK ||
        sqlite3_column_count(st) != int(kinds.size()) + 1)
    {
        sqlite3_finalize(st);
        return false;
    }
    m_columns = int(kinds.size());
    int rc = SQLITE_OK;
    bool ok = true;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW)
    {
        const int64_t rowid = sqlite3_column_int64(st, 0);
        // Rowids must be strictly ascending for the binary search in Find; a repeated or falling
        // rowid fails the build.
        if (!m_rowids.empty() && rowid <= m_rowids.back())
            ok = false;
        m_rowids.push_back(rowid);
        for (int c = 0; c < m_columns; ++c)
        {
            m_starts.push_back(uint32_t(m_texts.Size()));
            if (kinds[size_t(c)] == 'i')
            {
                const std::string number = std::to_string(sqlite3_column_int(st, c + 1));
                m_texts.Append(number.data(), number.size());
            }
            else if (const unsigned char* p = sqlite3_column_text(st, c + 1))
                m_texts.Append(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(st, c + 1)));
        }
        // Offsets are 32-bit: a table that large is left to SQL.
        if (m_texts.Size() > std::numeric_limits<uint32_t>::max() / 2)
            ok = false;
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!ok)
    {
        *this = SortedRows();
        return false;
    }
    // The closing offset lets the last cell's length be read as m_starts[i+1] - m_starts[i].
    m_starts.push_back(uint32_t(m_texts.Size()));
    m_rowids.shrink_to_fit();
    m_starts.shrink_to_fit();
    m_texts.Fit();
    return true;
}

// The query returns a rowid and then the key columns; a row's rank is its position in the results.
// Returns the new order's index, or -1 if preparing fails, a rowid is unknown or repeated, or
// stepping ends with an error; a failed order is never added.
int SortedRows::AddOrder(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK ||
        sqlite3_column_count(st) < 1)
    {
        sqlite3_finalize(st);
        return -1;
    }
    // With no key columns, the key vectors are always equal and every row stays in group 0.
    const int keys = sqlite3_column_count(st) - 1;
    Order order;
    order.rankOfRow.assign(m_rowids.size(), kNone);
    if (remapGrowthEnabled)
    {
        order.rowOfRank.reserve(m_rowids.size()); // each row at most once
        order.group.reserve(m_rowids.size());
    }
    std::vector<Key> previous(static_cast<size_t>(keys)), current(static_cast<size_t>(keys));
    uint32_t group = 0;
    int rc = SQLITE_OK;
    bool ok = true;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW)
    {
        const int row = Find(sqlite3_column_int64(st, 0));
        if (row < 0 || order.rankOfRow[size_t(row)] != kNone)
        {
            ok = false; // a row the texts lack, or twice: the orders disagree
            break;
        }
        for (int k = 0; k < keys; ++k)
            current[size_t(k)].Read(st, k + 1);
        // The group number goes up only when a key differs from the previous row: keys A, A, B
        // give groups 0, 0, 1.
        if (!order.rowOfRank.empty() && current != previous)
            ++group;
        // After the swap, previous holds this row's keys, and the old strings in current are
        // reused by the next Read.
        std::swap(previous, current);
        order.rankOfRow[size_t(row)] = uint32_t(order.rowOfRank.size());
        order.rowOfRank.push_back(uint32_t(row));
        order.group.push_back(group);
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!ok)
        return -1;
    m_orders.push_back(std::move(order));
    return int(m_orders.size()) - 1;
}

// Sums capacities rather than sizes, so the count includes memory that is reserved but unused.
size_t SortedRows::Bytes() const
{
    size_t n =
        m_rowids.capacity() * sizeof(int64_t) + m_starts.capacity() * sizeof(uint32_t) + m_texts.Capacity();
    for (const Order& o : m_orders)
        n += (o.rankOfRow.capacity() + o.rowOfRank.capacity() + o.group.capacity()) * sizeof(uint32_t);
    return n;
}

// Binary search over the ascending rowids; returns the row index, or -1 if the rowid is absent.
int SortedRows::Find(int64_t rowid) const
{
    const auto it = std::lower_bound(m_rowids.begin(), m_rowids.end(), rowid);
    return it != m_rowids.end() && *it == rowid ? int(it - m_rowids.begin()) : -1;
}

bool SortedRows::forwardFindEnabled = true;

// next is a hint, the index after the last row found. If the hint is past the end or already
// beyond rowid, a full Find runs. Otherwise the step doubles from the hint: with rowids 10 to 100
// in tens, next 0 and rowid 70, high moves 1, 3, 7, then the search of [3, 8) finds index 6 and
// next becomes 7.
int SortedRows::FindFrom(int64_t rowid, size_t& next) const
{
    if (next >= m_rowids.size() || m_rowids[next] > rowid)
    {
        const int row = Find(rowid);
        next = row < 0 ? next : size_t(row) + 1;
        return row;
    }
    // Gallop forward from the hint, then search the last step's range.
    size_t low = next, step = 1, high = next + 1;
    while (high < m_rowids.size() && m_rowids[high] < rowid)
    {
        low = high;
        step *= 2;
        high = low + step;
    }
    high = std::min(high + 1, m_rowids.size());
    const auto it = std::lower_bound(m_rowids.begin() + std::ptrdiff_t(low),
                                     m_rowids.begin() + std::ptrdiff_t(high), rowid);
    // A miss returns -1 and leaves next unchanged.
    if (it == m_rowids.end() || *it != rowid)
        return -1;
    next = size_t(it - m_rowids.begin()) + 1;
    return int(next - 1);
}

// Appends, without clearing ranks, the rank of each returned rowid that is both in the table and
// in the order, and skips the others. Resets the statement so it can run again, and returns true
// only if stepping ended with SQLITE_DONE.
bool SortedRows::Collect(sqlite3_stmt* st, int order, std::vector<uint32_t>& ranks) const
{
    const Order& o = m_orders[size_t(order)];
    const bool forward = forwardFindEnabled;
    size_t next = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    {
        const int64_t rowid = sqlite3_column_int64(st, 0);
        const int row = forward ? FindFrom(rowid, next) : Find(rowid);
        if (row >= 0 && o.rankOfRow[size_t(row)] != kNone)
            ranks.push_back(o.rankOfRow[size_t(row)]);
    }
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

bool SortedRows::bitmapArrangeEnabled = true;

// Leaves ranks sorted ascending with duplicates removed. Fewer than 64 ranks use sort and unique;
// otherwise each rank sets one bit, in word rank/64 at bit rank%64, so duplicates collapse, and w
// &= w - 1 clears the lowest set bit after countr_zero reads it.
void SortedRows::Arrange(std::vector<uint32_t>& ranks)
{
    if (!bitmapArrangeEnabled || ranks.size() < 64)
    {
        std::sort(ranks.begin(), ranks.end());
        ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
        return;
    }
    // Many ranks: one bit per rank up to the largest, read back in order.
    const uint32_t largest = *std::max_element(ranks.begin(), ranks.end());
    std::vector<uint64_t> bits(size_t(largest) / 64 + 1);
    for (uint32_t r : ranks)
        bits[r / 64] |= uint64_t(1) << (r % 64);
    ranks.clear();
    for (size_t word = 0; word < bits.size(); ++word)
        for (uint64_t w = bits[word]; w; w &= w - 1)
            ranks.push_back(uint32_t(word * 64 + size_t(std::countr_zero(w))));
}

std::string_view SortedRows::TextView(int order, uint32_t rank, int column) const
{
    // Cells are stored row by row: with 3 columns, row 2 column 1 is cell 7, spanning m_starts[7]
    // to m_starts[8].
    const size_t at = size_t(m_orders[size_t(order)].rowOfRank[rank]) * size_t(m_columns) + size_t(column);
    return m_texts.View().substr(m_starts[at], m_starts[at + 1] - m_starts[at]);
}

bool RowWriter::reuseEnabled = true;

// With reuse on, existing rows are overwritten in place and the destructor erases the rows past
// m_used; with reuse off, the vector is cleared up front.
RowWriter::RowWriter(Rows& rows) : m_rows(rows), m_reuse(reuseEnabled)
{
    if (!m_reuse)
        m_rows.clear();
}

RowWriter::~RowWriter()
{
    if (m_reuse && m_used < m_rows.size())
        m_rows.erase(m_rows.begin() + std::ptrdiff_t(m_used), m_rows.end());
}

// Reserves room for m_used + more rows, but never asks for less than the current size.
void RowWriter::Reserve(size_t more)
{
    m_rows.reserve(std::max(m_rows.size(), m_used + more));
}

// Writes into the row at m_used and appends a new row only when m_used equals the size; the row is
// forced to six strings, and the fourth is always emptied.
void RowWriter::Write(std::string_view name, std::string_view alias, std::string_view kind,
                      std::string_view id, std::string_view extra)
{
    if (m_used == m_rows.size())
        m_rows.emplace_back();
    std::vector<std::string>& row = m_rows[m_used];
    row.resize(6);
    row[0].assign(name);
    row[1].assign(alias);
    row[2].assign(kind);
    row[3].clear();
    row[4].assign(id);
    row[5].assign(extra);
}

namespace
{
// Replaces every "%1%" with the decimal id: with city 42, "[id_city]=%1%" becomes "[id_city]=42".
std::string ForCity(std::string sql, int32_t cityId)
{
    const std::string id = std::to_string(cityId);
    for (size_t at; (at = sql.find("%1%")) != std::string::npos;)
        sql.replace(at, 3, id);
    return sql;
}
} // namespace

std::unique_ptr<Indexes> ReadIndexes(sqlite3* db, int32_t cityId, const std::atomic<bool>* stop)
{
    auto built = std::make_unique<Indexes>();
    // Each step runs only while no stop flag was given or the flag is still clear, so a stop
    // leaves the result partly filled.
    const auto go = [stop] { return !stop || !*stop; };
    // Matches rows of the city itself and of every city that map_addr_relation lists as related to
    // it.
    const std::string city =
        "([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR "
        "[id_city]=%1%)";
    // Each order as its query sorts, then by rowid: ties come out in the order
    // the full-text scan steps them. The stops-and-houses query is a UNION,
    // which sorts by its remaining columns after the ORDER BY and keeps one of
    // equal rows.
    if (go() && built->houses.Build(
                    db,
                    ForCity("SELECT rowid, [guid], [name], [alias], [aliases] FROM fts_address WHERE " +
                                city + " ORDER BY rowid",
                            cityId),
                    "tttt"))
    {
        // Orders are added only to a table whose Build succeeded.
        if (go())
            built->addressOrder = built->houses.AddOrder(
                db, ForCity("SELECT rowid FROM fts_address WHERE " + city +
                                " ORDER BY [id_city], [street_name], [number], [name], rowid",
                            cityId));
        if (go())
            built->stopsAndHousesOrder = built->houses.AddOrder(
                db, ForCity("SELECT rowid, [id_address], [id_city], [guid], [name], [alias], [aliases], "
                            "[street_name], [number] FROM fts_address WHERE " +
                                city +
                                " ORDER BY [id_city], [street_name], [number], [id_address], [guid], [name], "
                                "[alias], [aliases], rowid",
                            cityId));
    }
    // The firms table stores id_branch as decimal text through the 'i' kind.
    if (go() &&
        built->firms.Build(db,
                           ForCity("SELECT rowid, [name], [alias], [id_branch] FROM fts_branch WHERE " +
                                       city + " ORDER BY rowid",
                                   cityId),
                           "tti"))
        if (go())
            built->firmOrder = built->firms.AddOrder(
                db, ForCity("SELECT rowid, [name], [alias], [keywords], [id_branch], [id_city] FROM "
                            "fts_branch WHERE " +
                                city + " ORDER BY [name], [alias], [keywords], [id_branch], [id_city], rowid",
                            cityId));
    return built;
}

bool Reader::unlockedConnectionEnabled = true;

// The thread starts right away and gets its own copies of the path and city id.
Reader::Reader(const std::string& dbPath, int32_t cityId)
{
    m_thread = std::thread(&Reader::Run, this, dbPath, cityId);
}

// Sets m_stopping and interrupts any open connection under the lock, so a running statement ends
// early and ReadIndexes skips its remaining steps before the join.
Reader::~Reader()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        if (m_db)
            sqlite3_interrupt(m_db);
    }
    if (m_thread.joinable())
        m_thread.join();
}

void Reader::Run(std::string dbPath, int32_t cityId)
{
    std::unique_ptr<Indexes> result;
    sqlite3* db = nullptr;
    try
    {
        // Only this thread uses the connection (an interrupt takes no lock).
        const int flags = SQLITE_OPEN_READONLY | (unlockedConnectionEnabled ? SQLITE_OPEN_NOMUTEX : 0);
        // The file SQLite opens by name must still be a regular one (a FIFO
        // would block the open for good).
        struct stat st
        {
        };
        // The connection is opened read-only and used only if the folding tokenizer registers on
        // it.
        if (::stat(dbPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            sqlite3_open_v2(dbPath.c_str(), &db, flags, nullptr) == SQLITE_OK &&
            fts::RegisterFoldingTokenizer(db))
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // m_db is published under the lock so the destructor can interrupt it, and it is
                // cleared under the lock before the close below.
                m_db = db;
            }
            result = ReadIndexes(db, cityId, &m_stopping);
        }
    }
    catch (...)
    {
        result.reset(); // out of memory: the searches keep their queries
    }
    {
        // A failed open, a stop or an exception leaves result null; m_finished is set with it,
        // before waiters are woken.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_db = nullptr;
        m_result = std::move(result);
        m_finished = true;
    }
    sqlite3_close_v2(db);
    m_finishedSignal.notify_all();
}

// Without wait, returns null while reading is still running. Once it has finished, returns the
// result, or an empty Indexes if reading failed or the result was already taken, so null only ever
// means not done yet.
std::unique_ptr<Indexes> Reader::Take(bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (wait)
        m_finishedSignal.wait(lock, [this] { return m_finished; });
    if (!m_finished)
        return nullptr;
    std::unique_ptr<Indexes> result = std::move(m_result);
    return result ? std::move(result) : std::make_unique<Indexes>();
}
} // namespace completion
