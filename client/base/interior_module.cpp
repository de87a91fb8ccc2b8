/*
 * Converts module records between JSON and InteriorModule. Reading insists on what places a
 * record, its type and two whole coordinates, and drops an entry that lacks them while keeping its
 * neighbours; the other fields fall back to defaults. Writing does not mirror reading exactly, as
 * the id is left out.
 */
#include "interior_module.h"

#include <cmath>

namespace velmora::base {

namespace {

// Beyond 2^53 a JSON number no longer tells neighbouring integers apart, and
// converting it to qint64 could overflow.
constexpr double largestExactInteger = 9007199254740992.0;

std::optional<qint64> integerField(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    // A number sent as a string, such as "3", is refused rather than converted.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // 3.0 passes and 3.5 does not; the range test has to come before the cast below.
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > largestExactInteger) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

QString idText(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        // Seventeen digits tell any two doubles apart; the default six would turn 1234567 into
        // 1.23457e+06.
        return QString::number(value.toDouble(), 'g', 17);
    }
    // A missing id does not cost the record its place, since the editing functions find records by
    // coordinates.
    return {};
}

} // namespace

std::optional<InteriorModule> readInteriorModule(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue type = object.value(QLatin1StringView("moduleType"));
    const std::optional<qint64> x = integerField(object, QLatin1StringView("x"));
    const std::optional<qint64> z = integerField(object, QLatin1StringView("z"));
    if (!type.isString() || !x || !z) {
        return std::nullopt;
    }
    InteriorModule module;
    module.id = idText(object.value(QLatin1StringView("id")));
    module.moduleType = type.toString();
    module.x = *x;
    module.z = *z;
    const std::optional<qint64> level = integerField(object, QLatin1StringView("level"));
    // Level 0, -2, 1.5 or a missing level all become 1.
    module.level = level && *level >= 1 ? *level : 1;
    const QJsonValue direction = object.value(QLatin1StringView("direction"));
    if (direction.isString()) {
        module.direction = direction.toString();
    }
    return module;
}

QList<InteriorModule> readInteriorModules(const QJsonArray& array)
{
    QList<InteriorModule> modules;
    modules.reserve(array.size());
    for (const QJsonValue& entry : array) {
        if (std::optional<InteriorModule> module = readInteriorModule(entry)) {
            modules.append(std::move(*module));
        }
    }
    return modules;
}

std::optional<QList<InteriorModule>> readModulesAnswer(const QJsonObject& answer)
{
    const QJsonValue modules = answer.value(QLatin1StringView("modules"));
    // An empty array still gives an empty list, so the caller can tell an interior without modules
    // from an answer that carries none.
    if (!modules.isArray()) {
        return std::nullopt;
    }
    return readInteriorModules(modules.toArray());
}

QJsonObject writeInteriorModule(const InteriorModule& module)
{
    // Coordinates within 2^53, the limit set on reading, survive the conversion to double exactly.
    // A missing direction is written as an explicit null, so the key is present in each record.
    return QJsonObject{
        {QStringLiteral("moduleType"), module.moduleType},
        {QStringLiteral("x"), static_cast<double>(module.x)},
        {QStringLiteral("z"), static_cast<double>(module.z)},
        {QStringLiteral("level"), static_cast<double>(module.level)},
        {QStringLiteral("direction"),
         module.direction ? QJsonValue(*module.direction) : QJsonValue(QJsonValue::Null)},
    };
}

QJsonObject writeSaveBody(const QList<InteriorModule>& modules)
{
    // Conveyors go in along with the modules and the order is kept, so the body describes the
    // whole list and not a change to it.
    QJsonArray list;
    for (const InteriorModule& module : modules) {
        list.append(writeInteriorModule(module));
    }
    return QJsonObject{{QStringLiteral("modules"), list}};
}

QString provisionalId(qint64 epochMs)
{
    return QStringLiteral("mod_") + QString::number(epochMs);
}

} // namespace velmora::base
