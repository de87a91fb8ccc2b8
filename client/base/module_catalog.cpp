/*
 * Holds the fixed table of module kinds and answers type questions by exact, case-sensitive text
 * comparison, with drawnKind substituting the first entry for a type the table lacks.
 */
#include "module_catalog.h"

namespace velmora::base {

const QList<ModuleKind>& moduleCatalog()
{
    // type, label, colour, shape, radius top/bottom, size X/Z, sides, lift, height
    static const QList<ModuleKind> catalog{
        {QStringLiteral("extractor"), QStringLiteral("Foreuse"), 0xF59E0B, BodyShape::Cylinder, 0.18, 0.24, 0,
         0, 8, 0.36, 0.7},
        {QStringLiteral("foundry"), QStringLiteral("Fonderie"), 0xEF4444, BodyShape::Box, 0, 0, 0.72, 0.72, 0,
         0.29, 0.56},
        {QStringLiteral("constructor"), QStringLiteral("Constructeur"), 0x8B5CF6, BodyShape::Box, 0, 0, 0.82,
         0.62, 0, 0.2, 0.38},
        {QStringLiteral("landing_pad"), QStringLiteral("Pad drone"), 0x22D3EE, BodyShape::Cylinder, 0.42,
         0.42, 0, 0, 16, 0.05, 0.08},
        {QStringLiteral("conveyor"), QStringLiteral("Convoyeur"), 0x64748B, BodyShape::Bar, 0, 0, 0, 0, 0, 0,
         0},
    };
    // The list is built on the first call and never changes, so references and pointers into it
    // stay valid. In each row except the conveyor's, lift is half the height plus 0.01: 0.36 for a
    // height of 0.7.
    return catalog;
}

const ModuleKind* findModuleKind(QStringView type)
{
    for (const ModuleKind& kind : moduleCatalog()) {
        if (kind.type == type) {
            return &kind;
        }
    }
    return nullptr;
}

const ModuleKind& drawnKind(QStringView type)
{
    const ModuleKind* kind = findModuleKind(type);
    // An unknown or empty type yields the extractor, so the order of the table matters.
    return kind ? *kind : moduleCatalog().front();
}

const QStringList& chainTypes()
{
    // The conveyor is left out, so isChainType rejects it.
    static const QStringList types{QStringLiteral("extractor"), QStringLiteral("foundry"),
                                   QStringLiteral("constructor"), QStringLiteral("landing_pad")};
    return types;
}

bool isChainType(QStringView type)
{
    return chainTypes().contains(type);
}

bool isConveyor(QStringView type)
{
    return type == conveyorType;
}

} // namespace velmora::base
