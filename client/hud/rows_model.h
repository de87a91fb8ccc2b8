#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

namespace velmora {

// A list model over plain rows (maps of role name → value) that a view keeps
// its delegates for: a new list changes only the roles that differ, row by
// row, and adds or removes rows at the end. Views bound role by role redo
// nothing for the figures that stayed the same.
class RowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The roles every row carries, in the order the view names them.
    explicit RowsModel(QByteArrayList roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `rows` (each a QVariantMap; a missing role reads as invalid).
    void setRows(const QVariantList& rows);
    // The row at `index` as given (empty past the end).
    QVariantMap row(int index) const { return m_rows.value(index); }

private:
    QByteArrayList m_roles;
    QList<QVariantMap> m_rows;
};

// The market's route blocks: id, whether "✕" works, whether the warehouse is
// empty, and each block's lines as a RowsModel of its own ("lines"), kept
// while the block stays so that its rows' items stay too.
class RouteBlocksModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit RouteBlocksModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `blocks`: [{routeId, deletable, empty, rows: [{name, percent, stock, revenue}]}].
    void setBlocks(const QVariantList& blocks);

private:
    struct Block
    {
        QString routeId;
        bool deletable = false;
        bool empty = false;
        RowsModel* lines = nullptr; // owned by this model
    };
    QList<Block> m_blocks;
};

} // namespace velmora
