#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Deterministic generation of the shared star system from a seed.
namespace worldgen {

// The Mulberry32 generator: values in [0, 1).
class Mulberry32
{
public:
    explicit Mulberry32(quint32 seed) : m_state(seed) {}
    // Next value in [0, 1).
    double next();

private:
    quint32 m_state; // generator state
};

// A generated planet.
struct Planet
{
    int id = 0;                              // planet id, unique in the world
    QString name;                            // display name
    double angle = 0;                        // position on its ring, radians
    QString biome;                           // terran, desert, ice, volcanic, ocean, gas or barren
    QString size;                            // tiny, small, medium, large or giant
    QList<QPair<QString, double>> resources; // resource type and richness 0.05-0.95
};

// A generated orbit ring.
struct Ring
{
    double radius = 0;     // orbit radius, 90-420
    QList<Planet> planets; // planets on it, in order
};

// The whole generated system.
struct System
{
    quint32 seed = 0;            // seed it came from
    QString starColor;           // "#RRGGBB"
    QList<Ring> rings;           // five rings, inner first
    double marketOrbitAngle = 0; // where the galactic market orbits
};

// Generates the system for a seed; the same seed always gives the same system.
System generate(quint32 seed);

// The biomes and sizes every system shows at least once.
const QStringList& biomes();
const QStringList& sizes();

} // namespace worldgen
