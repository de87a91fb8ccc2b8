#include "game_rules.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace rules {

const QList<Tech>& techCatalog()
{
    static const QList<Tech> catalog = {
        {"basic_transport", 250, nullptr},
        {"metallurgy", 500, "basic_transport"},
        {"logistics", 400, "basic_transport"},
        {"advanced_mining", 700, "metallurgy"},
    };
    return catalog;
}

const Tech* findTech(const QString& id)
{
    for (const Tech& tech : techCatalog()) {
        if (id == QLatin1String(tech.id)) {
            return &tech;
        }
    }
    return nullptr;
}

const QStringList& pricedResources()
{
    static const QStringList list = {QStringLiteral("metal_ore"), QStringLiteral("metal_ingot"),
                                     QStringLiteral("metal_plate")};
    return list;
}

qint64 basePrice(const QString& resourceType)
{
    if (resourceType == QLatin1String("metal_ore")) {
        return 2;
    }
    if (resourceType == QLatin1String("metal_ingot")) {
        return 6;
    }
    if (resourceType == QLatin1String("metal_plate")) {
        return 15;
    }
    return 0;
}

int oreHotspots(const QString& size)
{
    if (size == QLatin1String("tiny") || size == QLatin1String("small")) {
        return 1;
    }
    if (size == QLatin1String("medium") || size == QLatin1String("large")) {
        return 2;
    }
    if (size == QLatin1String("giant")) {
        return 3;
    }
    return 0;
}

namespace {

QString cellKey(qint64 x, qint64 z)
{
    return QString::number(x) + QLatin1Char(',') + QString::number(z);
}

// Cells that conveyors touch: each well-formed conveyor's source and its target as written.
QSet<QString> wiringSet(const QList<Module>& modules)
{
    // The whole text must match: "$" alone would also accept a trailing newline.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("-?\\d+,-?\\d+")));
    QSet<QString> keys;
    for (const Module& m : modules) {
        if (m.moduleType == QLatin1String("conveyor") && pattern.match(m.direction).hasMatch()) {
            keys.insert(cellKey(m.x - 50, m.z - 50));
            keys.insert(m.direction);
        }
    }
    return keys;
}

} // namespace

bool chainComplete(const QList<Module>& modules)
{
    static const char* const kChain[] = {"extractor", "foundry", "constructor", "landing_pad"};
    const QSet<QString> wired = wiringSet(modules);
    for (const char* type : kChain) {
        bool present = false;
        bool anyWired = false;
        for (const Module& m : modules) {
            if (m.moduleType == QLatin1String(type)) {
                present = true;
                anyWired = anyWired || wired.contains(cellKey(m.x, m.z));
            }
        }
        if (!present || !anyWired) {
            return false;
        }
    }
    return true;
}

Output production(const QList<Module>& modules)
{
    Output out;
    qint64 extractors = 0;
    double levelSum = 0;
    for (const Module& m : modules) {
        if (m.moduleType == QLatin1String("extractor")) {
            ++extractors;
            levelSum += static_cast<double>(m.level);
        }
    }
    out.active = chainComplete(modules);
    if (out.active) {
        const double mean = extractors > 0 ? levelSum / static_cast<double>(extractors) : 1.0;
        // Same evaluation order as the client's estimate, so both floor alike.
        out.metalPlate = static_cast<qint64>(std::floor(static_cast<double>(extractors) * 10.0 * mean / 4.0));
    } else {
        out.metalOre = extractors;
    }
    return out;
}

} // namespace rules
