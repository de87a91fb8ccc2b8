#pragma once

#include "calibration.h"

#include <QHash>
#include <QString>
#include <optional>

namespace velmora::test {

// Calibration records kept in memory: what a test tunes never reaches the
// settings that another test, or the next run, starts from.
class MemoryCalibrationStore final : public surface::CalibrationStore
{
public:
    std::optional<QString> readText(const QString& key) override
    {
        return texts.contains(key) ? std::optional(texts.value(key)) : std::nullopt;
    }
    bool writeText(const QString& key, const QString& text) override
    {
        texts.insert(key, text);
        return true;
    }
    QHash<QString, QString> texts;
};

} // namespace velmora::test
