/*
 * Gives tests a way to run raw SQL on a ledger and to check how a call fails. DatabaseTestAccess
 * forwards to the private primitives of a KelvarroDatabase that it does not own, so what they
 * throw reaches the test unchanged. statementsRunBy borrows the raw SQLite handle to trace one
 * call, and expectDatabaseError runs a call that must throw.
 */
#pragma once

#include "storage/Database.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace kelvarro {

// Reaches the statement primitives, which only the ledger operations use in the product.
class DatabaseTestAccess {
public:
    // Keeps a reference, so the database must outlive this object.
    explicit DatabaseTestAccess(KelvarroDatabase& database) : database_(database) {}

    void execute(const QString& script) { database_.execute(script); }
    void run(const QString& sql, const QList<SQLiteValue>& values = {}) { database_.run(sql, values); }
    std::int64_t scalarInt(const QString& sql, const QList<SQLiteValue>& values = {})
    {
        return database_.scalarInt(sql, values);
    }
    template <typename T>
    QList<T> query(const QString& sql, const QList<SQLiteValue>& values,
                   const std::function<std::optional<T>(const SQLiteRow&)>& map)
    {
        return database_.query<T>(sql, values, map);
    }
    // Column 0 of the rows as text; the mapping returns a value for a NULL too, so no row is
    // dropped.
    QStringList texts(const QString& sql, const QList<SQLiteValue>& values = {})
    {
        return query<QString>(sql, values, [](const SQLiteRow& row) -> std::optional<QString> { return row.text(0); });
    }

    // The statements `call` prepares and runs on this ledger, in their order, as their SQL text.
    QStringList statementsRunBy(const std::function<void()>& call)
    {
        QStringList statements;
        sqlite3* handle = database_.handle_.get();
        const auto trace = [](unsigned, void* context, void* statement, void*) -> int {
            // sqlite3_sql gives the text as prepared, with its question marks, not the bound
            // values.
            if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))
                static_cast<QStringList*>(context)->append(QString::fromUtf8(sql));
            return 0;
        };
        // A connection holds one trace callback, so this replaces an earlier one, and the calls
        // below clear it rather than restore it.
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, trace, &statements);
        // The callback appends to a local list, so it must be unhooked before an exception leaves
        // too; a later statement would otherwise write to a dead object.
        try {
            call();
        } catch (...) {
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
            throw;
        }
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        return statements;
    }

private:
    KelvarroDatabase& database_;
};

// An exception of another type is not caught here and fails the test through the framework.
inline void expectDatabaseError(const std::function<void()>& call, DatabaseError::Kind kind, const QString& message)
{
    try {
        call();
        ADD_FAILURE() << "no DatabaseError for " << message.toStdString();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.message(), message);
        EXPECT_EQ(QString::fromUtf8(error.what()), message);
    }
}

} // namespace kelvarro
