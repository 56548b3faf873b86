#pragma once

#include "storage/Database.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace kelvarro {

// Reaches the statement primitives, which only the ledger operations use in the product.
class DatabaseTestAccess {
public:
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
    QStringList texts(const QString& sql, const QList<SQLiteValue>& values = {})
    {
        return query<QString>(sql, values, [](const SQLiteRow& row) -> std::optional<QString> { return row.text(0); });
    }

private:
    KelvarroDatabase& database_;
};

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
