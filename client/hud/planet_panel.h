#pragma once

#include "ports.h"

#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace velmora {

// Deposit nodes shown on every deposit row of a planet of `size`.
int depositNodeCount(const QString& size);

// A deposit's quality text and colour by richness.
struct DepositQuality
{
    QString text;
    QString color;
};
DepositQuality depositQuality(double richness);

// The icon key a deposit of `resourceType` is drawn with.
QString depositIcon(const QString& resourceType);

// What the planet panel shows for a planet, its statistics and facilities:
// name, kind, and the rows of its production, resources and facilities cells
// (see planet_panel.cpp for the keys).
QVariantMap planetPanelContent(const PlanetRecord& planet, const std::optional<PlanetStats>& stats,
                               const QList<Facility>& facilities);

} // namespace velmora
