/*
 * Turns the list of an interior's module records into the chain's state and the panel's texts,
 * with no state kept between calls. A conveyor's direction text is parsed number by number, and
 * wiringSet gathers the source and target cells of the conveyors into one set. checkChain and
 * statusSpheres each build that set afresh and reduce it to one flag per chain type. The caller
 * carries the resulting completeness into estimateProduction and then into the text functions,
 * which expect the same value at each step.
 */
#include "production_chain.h"

#include "module_catalog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace velmora::base {

namespace {

// Must equal the size of chainTypes(): chainIndex results index arrays of this length, and
// checkChain reads chainTypes() up to it.
constexpr qsizetype chainLength = 4;

// Index of a chain type, or −1.
qsizetype chainIndex(QStringView type)
{
    return chainTypes().indexOf(type);
}

// One integer of a direction: "-?[0-9]+" from `pos`.
struct DirectionNumber
{
    qsizetype end = 0;           // one past its last digit; 0 when there is no number
    std::optional<qint64> value; // none when it does not fit in 64 bits
    bool asWritten = false;      // written the way cellKey writes it: no leading zero, no "-0"
};

// Scans all the digits even after the value has overflowed, so `end` stays right and an oversized
// number still counts as well formed, only without a value.
DirectionNumber readNumber(QStringView text, qsizetype pos)
{
    const bool negative = pos < text.size() && text[pos] == u'-';
    const qsizetype digits = negative ? pos + 1 : pos;
    qsizetype end = digits;
    quint64 magnitude = 0;
    bool fits = true;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') {
        const quint64 digit = text[end].unicode() - u'0';
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a digit 5 still fits, giving exactly the 64-bit maximum, while a 6
        // lowers the bound to 1844674407370955160 and fails.
        fits = fits && magnitude <= (std::numeric_limits<quint64>::max() - digit) / 10;
        magnitude = fits ? magnitude * 10 + digit : 0;
        ++end;
    }
    DirectionNumber number;
    // Covers empty text and a lone "-", where `end` stays 0 to mean no number.
    if (end == digits) {
        return number;
    }
    number.end = end;
    // The negative range reaches one further: 9223372036854775808 is accepted only after a minus.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (fits && magnitude <= limit) {
        // Negating while still unsigned lets the lowest 64-bit value through; its magnitude has no
        // positive qint64 to negate.
        number.value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    }
    const bool leadingZero = text[digits] == u'0' && end - digits > 1;
    // An overflowed magnitude has been reset to 0, so `fits` keeps a huge negative number from
    // being taken for "-0".
    number.asWritten = !leadingZero && !(negative && magnitude == 0 && fits);
    return number;
}

// The two numbers of a well-formed direction, or nothing.
std::optional<std::pair<DirectionNumber, DirectionNumber>> readDirection(QStringView text)
{
    const DirectionNumber x = readNumber(text, 0);
    if (x.end == 0 || x.end >= text.size() || text[x.end] != u',') {
        return std::nullopt;
    }
    const DirectionNumber z = readNumber(text, x.end + 1);
    // One comparison rejects both trailing text ("3,4 ") and a missing second number ("3,"), whose
    // end is 0.
    if (z.end != text.size()) {
        return std::nullopt;
    }
    return std::pair{x, z};
}

// Which chain types have at least one wired module.
std::array<bool, chainLength> wiredTypes(const QList<InteriorModule>& modules, const WiringSet& wiring)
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

// Fixed notation with no decimals; the default format would turn 1234567 into "1.23457e+06".
QString plainDigits(double wholeNumber)
{
    return QString::number(wholeNumber, 'f', 0);
}

} // namespace

QString cellKey(qint64 x, qint64 z)
{
    // readNumber's `asWritten` mirrors this format, so a change here must be made there too.
    return QString::number(x) + u',' + QString::number(z);
}

bool isWellFormedDirection(QStringView direction)
{
    return readDirection(direction).has_value();
}

std::optional<Cell> parseDirection(QStringView direction)
{
    const auto numbers = readDirection(direction);
    if (!numbers || !numbers->first.value || !numbers->second.value) {
        return std::nullopt;
    }
    return Cell{*numbers->first.value, *numbers->second.value};
}

WiringSet wiringSet(const QList<InteriorModule>& modules)
{
    WiringSet cells;
    for (const InteriorModule& module : modules) {
        if (!isConveyor(module.moduleType) || !module.direction) {
            continue;
        }
        const auto target = readDirection(*module.direction);
        if (!target) {
            continue;
        }
        // The source goes in before the target is examined, so a conveyor at (53, 54) with
        // direction "03,4" still wires (3, 4) as its source.
        cells.insert({module.x - 50, module.z - 50});
        // A target not written as a cell key is a key no module has; one too large
        // for 64 bits is no cell at all.
        const auto& [x, z] = *target;
        // `asWritten` can be true for a number too large to hold, so both values are checked
        // before they are read.
        if (x.asWritten && z.asWritten && x.value && z.value) {
            cells.insert({*x.value, *z.value});
        }
    }
    return cells;
}

bool isWired(const InteriorModule& module, const WiringSet& wiring)
{
    return wiring.contains({module.x, module.z});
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
            // Presence is tested first because a type with no module is also unwired; this way a
            // type lands in one list at most.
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
    const WiringSet wiring = wiringSet(modules);
    const std::array<bool, chainLength> typeWired = wiredTypes(modules, wiring);
    // A wired type is a present one.
    const bool complete = std::all_of(typeWired.begin(), typeWired.end(), [](bool wired) { return wired; });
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
            // Relies on every catalog type except the conveyor being a chain type; for any other,
            // chainIndex would give −1 as the array index.
            status = ModuleStatus::Wired;
        } else if (!typeWired[chainIndex(module.moduleType)]) {
            status = ModuleStatus::TypeUnwired;
        }
        // `i` is the position in `modules`, which differs from the sphere's own position once a
        // record has been skipped.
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
    // Without extractors the division would be 0 / 0.
    estimate.meanLevel = estimate.extractorCount > 0 ? levelSum / n : 1.0;
    if (chainComplete) {
        // This order (n × 10, × mean, ÷ 4, floor) is the server's: eleven extractors
        // of levels summing to 12 make 29, where 10 × 12 / 4 would make 30.
        estimate.perTick = std::floor(n * 10.0 * estimate.meanLevel / 4.0);
    }
    // Multiplies the already floored rate: three extractors of levels 1, 2 and 2 give 12.5,
    // floored to 12 per tick, hence 144 per minute and not 150.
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
            // Dereferenced without a check, so each chain type needs a catalog entry.
            names.append(findModuleKind(type)->label);
        }
        return names.join(QStringLiteral(", "));
    };
    // Unwired types are named only once no type is missing, even when both lists have entries.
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
        // Matches the type text exactly, without consulting the catalog.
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
