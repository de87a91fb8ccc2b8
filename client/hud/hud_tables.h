#pragma once

#include "protocol_records.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

namespace velmora {

// One figure of the top bar's resource bar.
struct ResourceCounter
{
    QString key;  // "credits", or a resource type read from the inventory
    QString icon; // icon key
    QColor color; // icon colour
};

// The counters of the top bar, left to right.
const QList<ResourceCounter>& resourceCounters();

// How a resource type looks in the planet bar's warehouse cells.
struct WarehouseStyle
{
    QString label; // short label
    QColor dot;    // dot colour
};

// The look of `resourceType`; unknown types show their own name on a grey dot.
WarehouseStyle warehouseStyle(const QString& resourceType);

// One dock button.
struct DockButton
{
    QString action;
    QString icon;
    QString label;
    QString kbd; // key hint
};

// The dock, left to right.
const QList<DockButton>& dockButtons();

// One flyout panel.
struct FlyoutPanel
{
    QString id;
    QString title;
    QString iconName;
    QString bodyId; // element the panel's owner fills
};

// The flyout panels in the order they are built.
const QList<FlyoutPanel>& flyoutPanels();

// True when `id` names a flyout panel.
bool isFlyoutPanel(const QString& id);

// The warehouse cells drawn for `lines`: entries above zero, in order, each as
// {type, label, color, amount} with the amount in French number format.
QVariantList warehouseCells(const QList<InventoryLine>& lines);

// The text of a counter for `state`: credits in French number format, any
// other key the inventory amount as plain digits (0 without an entry). Empty
// when the state says nothing about the counter.
QString counterValue(const QString& key, const EconomyState& state);

} // namespace velmora
