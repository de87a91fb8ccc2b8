#include "production_chain.h"

#include "module_catalog.h"

#include <array>
#include <cmath>

namespace velmora::base {

namespace {

constexpr qsizetype chainLength = 4;

// Index of a chain type, or −1.
qsizetype chainIndex(QStringView type)
{
    return chainTypes().indexOf(type);
}

// Length of "-?[0-9]+" at `pos` of `text`, 0 when there is none.
qsizetype integerLength(QStringView text, qsizetype pos)
{
    qsizetype end = pos;
    if (end < text.size() && text[end] == u'-') {
        ++end;
    }
    const qsizetype digits = end;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') {
        ++end;
    }
    return end == digits ? 0 : end - pos;
}

// Where the comma of a well-formed direction is, or −1.
qsizetype directionComma(QStringView text)
{
    const qsizetype first = integerLength(text, 0);
    if (first == 0 || first >= text.size() || text[first] != u',') {
        return -1;
    }
    const qsizetype second = integerLength(text, first + 1);
    return second != 0 && first + 1 + second == text.size() ? first : -1;
}

// Which chain types have at least one wired module.
std::array<bool, chainLength> wiredTypes(const QList<InteriorModule>& modules, const QSet<QString>& wiring)
{
    std::array<bool, chainLength> wired{};
    for (const InteriorModule& module : modules) {
        const qsizetype index = chainIndex(module.moduleType);
        if (index >= 0 && !wired[index] && isWired(module, wiring)) {
            wired[index] = true;
        }
    }
    return wired;
}

QString plainDigits(double wholeNumber)
{
    return QString::number(wholeNumber, 'f', 0);
}

} // namespace

QString cellKey(qint64 x, qint64 z)
{
    return QString::number(x) + u',' + QString::number(z);
}

bool isWellFormedDirection(QStringView direction)
{
    return directionComma(direction) >= 0;
}

std::optional<Cell> parseDirection(QStringView direction)
{
    const qsizetype comma = directionComma(direction);
    if (comma < 0) {
        return std::nullopt;
    }
    bool xFits = false;
    bool zFits = false;
    const qint64 x = direction.first(comma).toLongLong(&xFits);
    const qint64 z = direction.sliced(comma + 1).toLongLong(&zFits);
    if (!xFits || !zFits) {
        return std::nullopt;
    }
    return Cell{x, z};
}

QSet<QString> wiringSet(const QList<InteriorModule>& modules)
{
    QSet<QString> keys;
    for (const InteriorModule& module : modules) {
        if (isConveyor(module.moduleType) && module.direction && isWellFormedDirection(*module.direction)) {
            keys.insert(cellKey(module.x - 50, module.z - 50));
            keys.insert(*module.direction);
        }
    }
    return keys;
}

bool isWired(const InteriorModule& module, const QSet<QString>& wiring)
{
    return wiring.contains(cellKey(module.x, module.z));
}

ChainCheck checkChain(const QList<InteriorModule>& modules)
{
    std::array<bool, chainLength> present{};
    for (const InteriorModule& module : modules) {
        const qsizetype index = chainIndex(module.moduleType);
        if (index >= 0) {
            present[index] = true;
        }
    }
    const std::array<bool, chainLength> wired = wiredTypes(modules, wiringSet(modules));
    ChainCheck check;
    for (qsizetype i = 0; i < chainLength; ++i) {
        if (!present[i]) {
            check.missing.append(chainTypes()[i]);
        } else if (!wired[i]) {
            check.unwired.append(chainTypes()[i]);
        }
    }
    check.complete = check.missing.isEmpty() && check.unwired.isEmpty();
    return check;
}

quint32 statusColour(ModuleStatus status)
{
    switch (status) {
    case ModuleStatus::ChainComplete:
        return 0x22C55E;
    case ModuleStatus::Wired:
        return 0xFBBF24;
    case ModuleStatus::TypeUnwired:
        return 0xF97316;
    case ModuleStatus::OtherOfTypeWired:
        break;
    }
    return 0xEF4444;
}

QList<StatusSphere> statusSpheres(const QList<InteriorModule>& modules)
{
    const QSet<QString> wiring = wiringSet(modules);
    const std::array<bool, chainLength> typeWired = wiredTypes(modules, wiring);
    const bool complete = checkChain(modules).complete;
    QList<StatusSphere> spheres;
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const InteriorModule& module = modules[i];
        if (isConveyor(module.moduleType) || !findModuleKind(module.moduleType)) {
            continue;
        }
        ModuleStatus status = ModuleStatus::OtherOfTypeWired;
        if (complete) {
            status = ModuleStatus::ChainComplete;
        } else if (isWired(module, wiring)) {
            status = ModuleStatus::Wired;
        } else if (!typeWired[chainIndex(module.moduleType)]) {
            status = ModuleStatus::TypeUnwired;
        }
        spheres.append({i, status, statusColour(status)});
    }
    return spheres;
}

ProductionEstimate estimateProduction(const QList<InteriorModule>& modules, bool chainComplete)
{
    ProductionEstimate estimate;
    double levelSum = 0;
    for (const InteriorModule& module : modules) {
        if (module.moduleType == extractorType) {
            ++estimate.extractorCount;
            levelSum += static_cast<double>(module.level);
        }
    }
    const double n = static_cast<double>(estimate.extractorCount);
    estimate.meanLevel = estimate.extractorCount > 0 ? levelSum / n : 1.0;
    if (chainComplete) {
        // This order (n × 10, × mean, ÷ 4, floor) is the server's: eleven extractors
        // of levels summing to 12 make 29, where 10 × 12 / 4 would make 30.
        estimate.perTick = std::floor(n * 10.0 * estimate.meanLevel / 4.0);
    }
    estimate.perMinute = estimate.perTick * 12.0;
    return estimate;
}

StatusLine statusLine(const ChainCheck& chain)
{
    if (chain.complete) {
        return {QStringLiteral("✓ Chaîne complète — production active"), true};
    }
    const auto labels = [](const QStringList& types) {
        QStringList names;
        for (const QString& type : types) {
            names.append(findModuleKind(type)->label);
        }
        return names.join(QStringLiteral(", "));
    };
    if (!chain.missing.isEmpty()) {
        return {QStringLiteral("Manque : ") + labels(chain.missing), false};
    }
    return {QStringLiteral("Relier via convoyeur : ") + labels(chain.unwired), false};
}

QString productionRateText(const ProductionEstimate& estimate, bool chainComplete)
{
    if (!chainComplete) {
        return QStringLiteral("— inactif");
    }
    return u'+' + plainDigits(estimate.perMinute) + QStringLiteral("/min");
}

std::optional<QString> productionDetailText(const ProductionEstimate& estimate, bool chainComplete)
{
    if (!chainComplete) {
        return std::nullopt;
    }
    // The mean is at least 1, where std::round's halves go up.
    return plainDigits(estimate.perTick) + QStringLiteral("/tick · ") +
           QString::number(estimate.extractorCount) + QStringLiteral(" foreuse(s) nv.") +
           plainDigits(std::round(estimate.meanLevel));
}

qsizetype countOfType(const QList<InteriorModule>& modules, QStringView type)
{
    qsizetype count = 0;
    for (const InteriorModule& module : modules) {
        count += module.moduleType == type ? 1 : 0;
    }
    return count;
}

QString panelTitle(int facilityLevel)
{
    return QStringLiteral("INTÉRIEUR — Bâtiment minier Nv.") + QString::number(facilityLevel);
}

QString conveyorHint(const std::optional<Cell>& source)
{
    if (!source) {
        return QStringLiteral("Cliquer sur un module source, puis destination");
    }
    return QStringLiteral("Source (") + QString::number(source->x) + QStringLiteral(", ") +
           QString::number(source->z) + QStringLiteral(") — cliquer sur destination");
}

} // namespace velmora::base
