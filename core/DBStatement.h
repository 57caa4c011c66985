#pragma once
// One prepared statement of the directory connection, finalized on every path.
// A statement whose preparation failed steps no rows and binds nothing. A
// search statement is taken from its connection's keep and handed back reset,
// with its bindings cleared, so that the next use starts as a fresh one.
// Failures of a connection's search statements are noted on the connection.
#include "core/DBWrapper.h"

#include <sqlite3.h>

#include <map>
#include <string>

class CDBWrapper::Statement
{
public:
    Statement(sqlite3* db, const std::string& sql) { Prepare(db, sql); }
    Statement(CDBWrapper& owner, const std::string& sql) { Take(owner, sql, true); }
    // A lookup of one record: kept like a search statement when the connection
    // keeps its lookups, else prepared for this use; a failure is not noted
    // (a lookup that fails finds nothing).
    struct Lookup
    {
    };
    Statement(CDBWrapper& owner, const std::string& sql, Lookup)
    {
        if (CDBWrapper::keptLookupStatementsEnabled)
            Take(owner, sql, false);
        else
            Prepare(owner.m_sqlite, sql);
    }
    ~Statement()
    {
        if (m_keep && m_st)
        {
            sqlite3_reset(m_st);
            sqlite3_clear_bindings(m_st);
            if (m_keep->emplace(m_sql, m_st).second)
                return;
        }
        sqlite3_finalize(m_st);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_st != nullptr; }
    sqlite3_stmt* Handle() const { return m_st; }
    bool Bind(int index, int32_t value) { return m_st && sqlite3_bind_int(m_st, index, value) == SQLITE_OK; }
    bool Bind(int index, const std::string& text)
    {
        return m_st &&
               sqlite3_bind_text(m_st, index, text.data(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    // True while a row comes; any other result ends the loop.
    bool Step()
    {
        if (!m_st)
            return false;
        const int rc = sqlite3_step(m_st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && m_owner)
            m_owner->NoteQueryError(sqlite3_db_handle(m_st));
        return rc == SQLITE_ROW;
    }
    bool Exec()
    {
        if (!m_st)
            return false;
        const int rc = sqlite3_step(m_st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && m_owner)
            m_owner->NoteQueryError(sqlite3_db_handle(m_st));
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    void Reset()
    {
        if (m_st)
        {
            sqlite3_reset(m_st);
            sqlite3_clear_bindings(m_st);
        }
    }
    // Columns past the end of the row (a dataset whose table lacks columns) read
    // as NULL: empty texts, zero integers.
    bool IsNull(int column) const { return !Has(column) || sqlite3_column_type(m_st, column) == SQLITE_NULL; }
    int32_t Int(int column) const { return Has(column) ? sqlite3_column_int(m_st, column) : 0; }
    std::string Text(int column) const
    {
        const unsigned char* p = Has(column) ? sqlite3_column_text(m_st, column) : nullptr;
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(m_st, column)))
                 : std::string();
    }
    std::string Blob(int column) const
    {
        if (!Has(column))
            return std::string();
        const void* p = sqlite3_column_blob(m_st, column);
        const int n = sqlite3_column_bytes(m_st, column);
        return p && n > 0 ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
    }

private:
    bool Prepare(sqlite3* db, const std::string& sql)
    {
        if (db != nullptr && sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &m_st, nullptr) == SQLITE_OK)
            return true;
        sqlite3_finalize(m_st);
        m_st = nullptr;
        return false;
    }
    // The kept statement of sql, else a new one; failures noted when note.
    void Take(CDBWrapper& owner, const std::string& sql, bool note)
    {
        auto kept = owner.m_searchStatements.find(sql);
        if (kept != owner.m_searchStatements.end())
        {
            // Taken out while in use: a nested run of the same text prepares its own.
            m_st = kept->second;
            owner.m_searchStatements.erase(kept);
        }
        else if (!Prepare(owner.m_sqlite, sql) && note)
            owner.NoteQueryError(owner.m_sqlite);
        if (note)
            m_owner = &owner;
        if (m_st)
        {
            m_keep = &owner.m_searchStatements;
            m_sql = sql;
        }
    }
    bool Has(int column) const { return m_st && column >= 0 && column < sqlite3_column_count(m_st); }
    sqlite3_stmt* m_st = nullptr;
    CDBWrapper* m_owner = nullptr;
    std::map<std::string, sqlite3_stmt*>* m_keep = nullptr;
    std::string m_sql;
};
