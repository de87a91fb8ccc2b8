/*
 * Generates a star system that depends only on its seed. generate() draws everything from one
 * Mulberry32 stream: first the star colour and the planets per ring, then shuffled lists of
 * biomes, sizes and initials, and last each planet, which takes its entries from those lists by a
 * running index. Adding, removing or reordering a draw therefore changes everything drawn after it
 * for the same seed.
 */
#include "world_gen.h"

#include <QStringList>
#include <cmath>
#include <numbers>

namespace worldgen {

double Mulberry32::next()
{
    m_state += 0x6D2B79F5u;
    quint32 z = m_state;
    z = (z ^ (z >> 15)) * (z | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    // A 32-bit value divided by 2^32 is at least 0 and always below 1, which pick() relies on.
    return static_cast<double>(z ^ (z >> 14)) / 4294967296.0;
}

const QStringList& biomes()
{
    // The order is part of the result: coverAll() starts from it and picks by position, so
    // reordering the entries changes the systems that existing seeds give.
    static const QStringList list = {QStringLiteral("terran"), QStringLiteral("desert"),
                                     QStringLiteral("ice"),    QStringLiteral("volcanic"),
                                     QStringLiteral("ocean"),  QStringLiteral("gas"),
                                     QStringLiteral("barren")};
    return list;
}

const QStringList& sizes()
{
    static const QStringList list = {QStringLiteral("tiny"), QStringLiteral("small"),
                                     QStringLiteral("medium"), QStringLiteral("large"),
                                     QStringLiteral("giant")};
    return list;
}

namespace {

int pick(Mulberry32& rng, int count)
{
    // Gives 0 to count - 1: a draw of 0.5 with count 7 is 3.5, cut to 3. count must be at least 1,
    // or the result is negative.
    return std::min(count - 1, static_cast<int>(rng.next() * count));
}

template <typename T> void shuffle(QList<T>& list, Mulberry32& rng)
{
    // Fisher-Yates from the end: entry i swaps with one at 0 to i, possibly itself. This costs one
    // draw per step, and an empty list costs none.
    for (qsizetype i = list.size() - 1; i > 0; --i) {
        list.swapItemsAt(i, pick(rng, static_cast<int>(i + 1)));
    }
}

// Every value of `all` once, then random ones up to `count`, shuffled.
QStringList coverAll(const QStringList& all, int count, Mulberry32& rng)
{
    QStringList out = all;
    // Nothing is cut off when count is smaller than the list; generate() asks for at least 10,
    // more than the 7 biomes or 5 sizes.
    while (out.size() < count) {
        out.append(all.at(pick(rng, static_cast<int>(all.size()))));
    }
    shuffle(out, rng);
    return out;
}

QString makeName(QChar initial, Mulberry32& rng)
{
    static const char* const kSyllables[] = {"ra",  "lo", "ne", "xi",  "ta",  "mor", "vel",
                                             "dun", "ka", "ri", "sa",  "thu", "zen", "qua",
                                             "lis", "on", "ar", "eth", "ys",  "um"};
    static const char* const kVowels[] = {"a", "e", "i", "o", "u", "y"};
    QString name(initial);
    name += QLatin1String(kVowels[pick(rng, 6)]);
    // One or two syllables follow the initial and a vowel: K, e and mor make "Kemor".
    const int syllables = 1 + pick(rng, 2);
    for (int i = 0; i < syllables; ++i) {
        name += QLatin1String(kSyllables[pick(rng, 20)]);
    }
    if (rng.next() < 0.3) {
        // Roughly three names in ten get a number from 2 to 8.
        name += QStringLiteral(" ") + QString::number(2 + pick(rng, 7));
    }
    return name;
}

double richness(Mulberry32& rng)
{
    // Spreads the draw over 0.05 to 0.95 and rounds to two decimals: a draw of 0.5 gives 0.5.
    return std::round((0.05 + rng.next() * 0.9) * 100.0) / 100.0;
}

} // namespace

System generate(quint32 seed)
{
    static const QStringList kStarColors = {QStringLiteral("#FFD27F"), QStringLiteral("#FFF4E8"),
                                            QStringLiteral("#9BB0FF"), QStringLiteral("#FFB46B"),
                                            QStringLiteral("#FF8C5A"), QStringLiteral("#CAD7FF"),
                                            QStringLiteral("#FFE9A8")};
    static const QStringList kSolidExtras = {
        QStringLiteral("ore"),  QStringLiteral("water"), QStringLiteral("grain"), QStringLiteral("energy"),
        QStringLiteral("fuel"), QStringLiteral("food"),  QStringLiteral("metal")};
    static const QStringList kGasResources = {QStringLiteral("fuel"), QStringLiteral("energy"),
                                              QStringLiteral("water")};

    Mulberry32 rng(seed);
    System system;
    system.seed = seed;
    system.starColor = kStarColors.at(pick(rng, static_cast<int>(kStarColors.size())));

    constexpr int kRings = 5;
    QList<int> perRing;
    int total = 0;
    for (int i = 0; i < kRings; ++i) {
        // Two to four planets per ring, so the five rings hold 10 to 20 in total.
        perRing.append(2 + pick(rng, 3));
        total += perRing.last();
    }
    const QStringList biomeOrder = coverAll(biomes(), total, rng);
    const QStringList sizeOrder = coverAll(sizes(), total, rng);
    QList<QChar> initials;
    for (char c = 'A'; c <= 'Z'; ++c) {
        initials.append(QLatin1Char(c));
    }
    // 26 letters cover the 20 planets there can be, so each planet has its own initial and no two
    // names are equal.
    shuffle(initials, rng);

    int index = 0;
    for (int r = 0; r < kRings; ++r) {
        Ring ring;
        // The random part stays below 10 while rings are 80 apart, so they cannot cross: the first
        // lies between 90 and 100, the second between 170 and 180.
        ring.radius = 90.0 + r * 80.0 + rng.next() * 10.0;
        // index runs on across the rings, so ids go from 1 to total without gaps.
        for (int p = 0; p < perRing.at(r); ++p, ++index) {
            Planet planet;
            planet.id = index + 1;
            planet.name = makeName(initials.at(index), rng);
            planet.angle = rng.next() * 2.0 * std::numbers::pi;
            planet.biome = biomeOrder.at(index);
            planet.size = sizeOrder.at(index);
            if (planet.biome == QLatin1String("gas")) {
                QStringList pool = kGasResources;
                shuffle(pool, rng);
                const int count = 1 + pick(rng, 2);
                // Taking the first entries of a shuffled pool keeps a planet's resources distinct;
                // gas planets get one or two.
                for (int k = 0; k < count; ++k) {
                    planet.resources.append({pool.at(k), richness(rng)});
                }
            } else {
                // Each planet that is not gas has metal_ore, with up to two different extras after
                // it.
                planet.resources.append({QStringLiteral("metal_ore"), richness(rng)});
                QStringList pool = kSolidExtras;
                shuffle(pool, rng);
                const int extra = pick(rng, 3);
                for (int k = 0; k < extra; ++k) {
                    planet.resources.append({pool.at(k), richness(rng)});
                }
            }
            ring.planets.append(planet);
        }
        system.rings.append(ring);
    }
    // Drawn last, so it depends on how many draws the planets used.
    system.marketOrbitAngle = rng.next() * 2.0 * std::numbers::pi;
    return system;
}

} // namespace worldgen
