/*
 * Holds a flat list of records and tells the attached views of each change to it. All changes go
 * through insert, insertAll, replace, removeItems or the move in setItems, each of which pairs the
 * change with the signals Qt's model contract asks for. setItems reaches a new list by small steps
 * of these kinds. A record type needs a QUuid `id`, equality and toJson().
 */
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QUuid>
#include <QVariant>

namespace kelvarro {

// A list of records identified by `id`, shown to the views as a list model. Replacing the list
// reports the difference as removals, moves, inserts and changed rows, so a view keeps its
// selection and animates a reorder instead of rebuilding.
//
// Roles: "record" gives the record itself; every other role is one member of the record's JSON
// form (`toJson()`), absent members read as an invalid value.
template <typename T>
class RecordListModel final : public QAbstractListModel {
public:
    static constexpr int RecordRole = Qt::UserRole;

    RecordListModel(QList<QByteArray> fieldRoles, QObject* parent = nullptr)
        : QAbstractListModel(parent), fieldRoles_(std::move(fieldRoles))
    {
    }

    const QList<T>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= items_.size())
            return {};
        const T& item = items_[index.row()];
        if (role == RecordRole)
            return QVariant::fromValue(item);
        // Plain views ask for the display role; they get the first field, so the order of
        // fieldRoles matters.
        if (role == Qt::DisplayRole)
            role = RecordRole + 1;
        // Undoes the numbering of roleNames: with RecordRole at 256, role 258 is field 1, the
        // second name.
        const int field = role - RecordRole - 1;
        if (field < 0 || field >= fieldRoles_.size())
            return {};
        // Builds the whole JSON form for one value; the record role avoids that cost.
        return item.toJson().value(QString::fromLatin1(fieldRoles_[field])).toVariant();
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names{{RecordRole, QByteArrayLiteral("record")}};
        for (int i = 0; i < fieldRoles_.size(); ++i)
            names.insert(RecordRole + 1 + i, fieldRoles_[i]);
        return names;
    }

    void setItems(const QList<T>& next)
    {
        QSet<QUuid> nextIDs;
        for (const T& item : next)
            nextIDs.insert(item.id);
        // From the end, so a removal does not shift the rows still to be checked.
        for (qsizetype row = items_.size() - 1; row >= 0; --row) {
            if (!nextIDs.contains(items_[row].id))
                removeItems(row, 1);
        }
        // Before each round, the rows above `row` already match `next`; the search below therefore
        // starts after it.
        for (qsizetype row = 0; row < next.size(); ++row) {
            if (row < items_.size() && items_[row].id == next[row].id) {
                replace(row, next[row]);
                continue;
            }
            qsizetype from = -1;
            for (qsizetype other = row + 1; other < items_.size(); ++other) {
                if (items_[other].id == next[row].id) {
                    from = other;
                    break;
                }
            }
            if (from < 0) {
                insert(row, next[row]);
                continue;
            }
            // Moves only go upward, so the target row needs no correction for the row taken out.
            // From A B C to C A B, C moves from 2 to 0 and the rest already fits.
            beginMoveRows({}, int(from), int(from), {}, int(row));
            items_.move(from, row);
            endMoveRows();
            replace(row, next[row]);
        }
        // Rows are left over only when the old list held an id more often than `next` does.
        if (items_.size() > next.size())
            removeItems(next.size(), items_.size() - next.size());
    }

    void insert(qsizetype row, const T& item)
    {
        beginInsertRows({}, int(row), int(row));
        items_.insert(row, item);
        endInsertRows();
    }

    void append(const T& item) { insert(items_.size(), item); }

    // Inserts `items`, in their order, before `row`.
    void insertAll(qsizetype row, const QList<T>& items)
    {
        if (items.isEmpty())
            return;
        // The last row is inclusive: three items at row 2 are announced as 2 to 4.
        beginInsertRows({}, int(row), int(row + items.size() - 1));
        for (qsizetype i = 0; i < items.size(); ++i)
            items_.insert(row + i, items[i]);
        endInsertRows();
    }

    void replace(qsizetype row, const T& item)
    {
        // An equal record sends no signal, which spares the views a redraw.
        if (items_[row] == item)
            return;
        items_[row] = item;
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed);
    }

    void removeItems(qsizetype row, qsizetype count)
    {
        // Also covers clear() on an empty list, where the last row would come before the first.
        if (count <= 0)
            return;
        beginRemoveRows({}, int(row), int(row + count - 1));
        items_.remove(row, count);
        endRemoveRows();
    }

    void clear() { removeItems(0, items_.size()); }

private:
    QList<QByteArray> fieldRoles_;
    QList<T> items_;
};

} // namespace kelvarro
