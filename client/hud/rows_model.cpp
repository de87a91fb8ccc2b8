/*
 * Two list models that take a complete new list and turn it into narrow change signals for the
 * views. Both match old and new entries by position, not by id: shared positions are compared
 * field by field, then the surplus is removed or the missing tail is inserted. Each route block
 * has a nested RowsModel for its lines, so setBlocks() hands the rows down and the nested model
 * signals its own changes.
 */
#include "rows_model.h"

namespace velmora {

namespace {

// Starts above Qt::UserRole, where Qt leaves roles free for applications; data(), roleNames() and
// setBlocks() all rely on these values.
enum BlockRole { RouteIdRole = Qt::UserRole + 1, DeletableRole, EmptyRole, LinesRole };

} // namespace

RowsModel::RowsModel(QByteArrayList roles, QObject* parent) : QAbstractListModel(parent), m_roles(std::move(roles))
{}

int RowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a row is asked for its children; the list is flat, so it has none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const
{
    // Undoes the numbering of roleNames(): the first role, Qt::UserRole + 1, gives column 0, while
    // built-in roles such as Qt::DisplayRole come out negative and are refused below.
    const int column = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size()) {
        return {};
    }
    return m_rows.at(index.row()).value(QString::fromLatin1(m_roles.at(column)));
}

QHash<int, QByteArray> RowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i) {
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    }
    return names;
}

void RowsModel::setRows(const QVariantList& rows)
{
    const qsizetype kept = std::min(rows.size(), m_rows.size());
    for (qsizetype i = 0; i < kept; ++i) {
        QVariantMap next = rows.at(i).toMap();
        const QVariantMap& shown = m_rows.at(i);
        QList<int> changed;
        for (int r = 0; r < m_roles.size(); ++r) {
            const QString key = QString::fromLatin1(m_roles.at(r));
            // A key missing from both maps compares equal as two invalid values, so no change is
            // reported for it.
            if (next.value(key) != shown.value(key)) {
                changed.append(Qt::UserRole + 1 + r);
            }
        }
        if (!changed.isEmpty()) {
            // The row must be stored before dataChanged is sent, since views answer the signal by
            // reading it back through data().
            m_rows[i] = std::move(next);
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at, changed);
        }
    }
    // Qt requires the change to sit between the begin and end calls, with inclusive row numbers:
    // going from 5 rows to 3 removes rows 3 to 4.
    if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    } else if (rows.size() > m_rows.size()) {
        beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(rows.size() - 1));
        for (qsizetype i = m_rows.size(); i < rows.size(); ++i) {
            m_rows.append(rows.at(i).toMap());
        }
        endInsertRows();
    }
}

RouteBlocksModel::RouteBlocksModel(QObject* parent) : QAbstractListModel(parent)
{}

int RouteBlocksModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_blocks.size());
}

QVariant RouteBlocksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_blocks.size()) {
        return {};
    }
    const Block& block = m_blocks.at(index.row());
    switch (role) {
    case RouteIdRole:
        return block.routeId;
    case DeletableRole:
        return block.deletable;
    case EmptyRole:
        return block.empty;
    case LinesRole:
        return QVariant::fromValue<QObject*>(block.lines);
    default:
        return {};
    }
}

QHash<int, QByteArray> RouteBlocksModel::roleNames() const
{
    return {{RouteIdRole, "routeId"}, {DeletableRole, "deletable"}, {EmptyRole, "empty"}, {LinesRole, "lines"}};
}

void RouteBlocksModel::setBlocks(const QVariantList& blocks)
{
    // If the first of three blocks goes, positions 0 and 1 take over the data of the old second
    // and third blocks, and the last position is removed.
    const qsizetype kept = std::min(blocks.size(), m_blocks.size());
    for (qsizetype i = 0; i < kept; ++i) {
        const QVariantMap next = blocks.at(i).toMap();
        Block& block = m_blocks[i];
        QList<int> changed;
        const QString routeId = next.value(QStringLiteral("routeId")).toString();
        if (routeId != block.routeId) {
            block.routeId = routeId;
            changed.append(RouteIdRole);
        }
        const bool deletable = next.value(QStringLiteral("deletable")).toBool();
        if (deletable != block.deletable) {
            block.deletable = deletable;
            changed.append(DeletableRole);
        }
        const bool empty = next.value(QStringLiteral("empty")).toBool();
        if (empty != block.empty) {
            block.empty = empty;
            changed.append(EmptyRole);
        }
        // Runs even if nothing else in the block changed. The lines pointer stays the same, so
        // LinesRole is never reported as changed.
        block.lines->setRows(next.value(QStringLiteral("rows")).toList());
        if (!changed.isEmpty()) {
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at, changed);
        }
    }
    if (blocks.size() < m_blocks.size()) {
        beginRemoveRows({}, static_cast<int>(blocks.size()), static_cast<int>(m_blocks.size() - 1));
        for (qsizetype i = blocks.size(); i < m_blocks.size(); ++i) {
            // Its view items may still read it while they go.
            m_blocks.at(i).lines->deleteLater();
        }
        m_blocks.resize(blocks.size());
        endRemoveRows();
    } else if (blocks.size() > m_blocks.size()) {
        beginInsertRows({}, static_cast<int>(m_blocks.size()), static_cast<int>(blocks.size() - 1));
        for (qsizetype i = m_blocks.size(); i < blocks.size(); ++i) {
            const QVariantMap next = blocks.at(i).toMap();
            Block block;
            block.routeId = next.value(QStringLiteral("routeId")).toString();
            block.deletable = next.value(QStringLiteral("deletable")).toBool();
            block.empty = next.value(QStringLiteral("empty")).toBool();
            // These names are the keys looked up in each line's map. As the parent, this model
            // deletes the nested one with itself.
            block.lines = new RowsModel({"name", "percent", "stock", "revenue"}, this);
            block.lines->setRows(next.value(QStringLiteral("rows")).toList());
            m_blocks.append(block);
        }
        endInsertRows();
    }
}

} // namespace velmora
