#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Fixed game rules shared by the API and the production tick.
namespace rules {

// One technology that a company may buy.
struct Tech
{
    const char* id;           // technology id
    qint64 cost;              // price in credits
    const char* prerequisite; // id that must be owned first, or nullptr
};

// The technology catalog, in display order.
const QList<Tech>& techCatalog();
// The technology with this id, or nullptr.
const Tech* findTech(const QString& id);

// Price of one unit at the galactic market, or 0 when it does not buy the resource.
qint64 basePrice(const QString& resourceType);
// Resources the market buys, in the order it lists them.
const QStringList& pricedResources();

// Number of metal_ore hotspots a planet of this size offers (when it has metal_ore at all).
int oreHotspots(const QString& size);

// Cost of a mining building.
constexpr qint64 kMiningBuildingCost = 300;
// Fixed spot of the warehouse placed on a company's first visit to a planet.
constexpr double kWarehousePhi = 1.2;
constexpr double kWarehouseTheta = 0.35;
// Share of the warehouse's stock that the first-visit sale route sends each tick.
constexpr int kDefaultSalePercent = 25;
// Minimum angular distance between two facilities of one company on a planet.
constexpr double kMinFacilitySpacing = 0.05;

// One interior module as the chain rule sees it.
struct Module
{
    QString moduleType; // extractor, foundry, constructor, landing_pad, conveyor or anything else
    qint64 x = 0;       // cell (conveyors: source cell + 50)
    qint64 z = 0;       // cell (conveyors: source cell + 50)
    qint64 level = 1;   // module level
    QString direction;  // conveyor target "x,z"; empty for modules
};

// What a mining building produces per tick with this interior.
struct Output
{
    bool active = false;   // the production chain is complete
    qint64 metalPlate = 0; // plates per tick when active
    qint64 metalOre = 0;   // raw ore per tick when inactive with extractors
};

// True when every chain type is present and at least one module of each is wired by a conveyor.
bool chainComplete(const QList<Module>& modules);
// Output of a mining building with this interior.
Output production(const QList<Module>& modules);

} // namespace rules
