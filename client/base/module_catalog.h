#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

// The interior module catalog: what each type is called, its colour and the
// shape of its body. Its order is the order of the panel's tool buttons.
namespace velmora::base {

enum class BodyShape {
    Cylinder, // radiusTop, radiusBottom, height, sides
    Box,      // sizeX × height × sizeZ
    Bar,      // a conveyor: laid from its source to its target (conveyorBar)
};

struct ModuleKind
{
    QString type;   // `moduleType`
    QString label;  // French name shown in the panel and the status line
    quint32 colour; // 0xRRGGBB, sRGB
    BodyShape shape;
    double radiusTop;    // cylinders
    double radiusBottom; // cylinders
    double sizeX;        // boxes
    double sizeZ;        // boxes
    int sides;           // cylinders
    double lift;         // height of the body's centre above the floor
    double height;       // the body's own height
};

// Extractor, foundry, constructor, landing pad, conveyor.
const QList<ModuleKind>& moduleCatalog();

// The catalog entry of a type, or nullptr for a type this client does not know.
const ModuleKind* findModuleKind(QStringView type);

// The kind a record is drawn as: its own, or the extractor's for an unknown type
// (which then gets no status sphere).
const ModuleKind& drawnKind(QStringView type);

// The production chain's types in chain order: extractor, foundry, constructor,
// landing pad. They are also the four types the placing tools put down.
const QStringList& chainTypes();

bool isChainType(QStringView type);
bool isConveyor(QStringView type);

// Type names used by the rules.
inline constexpr QLatin1StringView extractorType{"extractor"};
inline constexpr QLatin1StringView conveyorType{"conveyor"};

} // namespace velmora::base
