#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

// Helpers the QML views call for colours, icons and French figures. The
// rules live in C++ so that views and tests share one implementation.
class ThemeTools : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // A colour token in CSS order (#RRGGBBAA) as a Qt colour.
    Q_INVOKABLE QColor css(const QString& text) const;

    // The outline of icon `key` as SVG path data ("" when unknown).
    Q_INVOKABLE QString iconPath(const QString& key) const;

    // Every icon key, in catalogue order.
    Q_INVOKABLE QStringList iconKeys() const;

    // French number format (U+202F groups, decimal comma).
    Q_INVOKABLE QString number(double value, int maxFractionDigits = 0) const;
};
