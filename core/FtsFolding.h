#pragma once
// Case folding of the full-text tables: our own tokenizer installed under the
// name "simple" on a connection. Tokens are runs of bytes that are ASCII
// letters and digits or any byte from 0x80 up; every byte of a token is
// folded with the fixed Windows-1251 lower-case table, so Cyrillic words match
// whatever their case. The process locale is never touched.
struct sqlite3;

namespace fts
{
// Replaces the "simple" tokenizer of this connection. The module pointer goes
// through a bound parameter; afterwards the connection refuses every other
// attempt to install a tokenizer (it takes the connection's authorizer slot and
// stops trusting functions in the database's own views and triggers), so a
// dataset cannot install one. True on success.
bool RegisterFoldingTokenizer(sqlite3* db);
} // namespace fts
