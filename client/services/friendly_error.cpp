/*
 * Maps English error text to a French message through a fixed chain of case-insensitive tests.
 * Plain phrases are tested with has(); word pairs that may have other words between them use
 * patterns built by sameLine(). The chain returns at its first hit, so the order of the tests is
 * part of the behaviour.
 */
#include "friendly_error.h"

#include <QRegularExpression>

namespace velmora {
namespace {

// "A … B": A, then B later on the same line. Written out instead of ".*" so the line
// breaks that end a line are exactly the ones a JavaScript "." stops at.
QRegularExpression sameLine(const QString& first, const QString& second)
{
    // Both words are escaped, so they match literally, as substrings: "tech" also matches inside
    // "technology". Order counts: "slot" then "full" accepts "Slot 3 is full" but not "full slot".
    return QRegularExpression(QRegularExpression::escape(first) +
                                  QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]*") +
                                  QRegularExpression::escape(second),
                              QRegularExpression::CaseInsensitiveOption);
}

bool has(const QString& text, const QString& needle)
{
    return text.contains(needle, Qt::CaseInsensitive);
}

} // namespace

QString friendlyError(const QString& text)
{
    // The patterns are static, so they are built on the first call and reused afterwards.
    static const QRegularExpression needDigits(QStringLiteral("need\\s+([0-9]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression techRequired =
        sameLine(QStringLiteral("tech"), QStringLiteral("required"));
    static const QRegularExpression requiresTech =
        sameLine(QStringLiteral("requires"), QStringLiteral("tech"));
    static const QRegularExpression slotFull = sameLine(QStringLiteral("slot"), QStringLiteral("full"));
    static const QRegularExpression noSlot = sameLine(QStringLiteral("no"), QStringLiteral("slot"));
    static const QRegularExpression noRoute = sameLine(QStringLiteral("no"), QStringLiteral("route"));
    static const QRegularExpression routeNot = sameLine(QStringLiteral("route"), QStringLiteral("not"));

    if (has(text, QStringLiteral("insufficient credits"))) {
        // "Insufficient credits: need 500" gives "Crédits insuffisants (500 nécessaires)". The
        // digits are copied as text, never converted, so their length cannot overflow anything.
        const QRegularExpressionMatch need = needDigits.match(text);
        if (need.hasMatch()) {
            return QString::fromUtf8("Crédits insuffisants (") + need.captured(1) +
                   QString::fromUtf8(" nécessaires)");
        }
        return QString::fromUtf8("Crédits insuffisants");
    }
    // Runs before the route rules, so "Route not found" ends here as "Ressource introuvable";
    // moving it down would change that message.
    if (has(text, QStringLiteral("not found"))) {
        return QStringLiteral("Ressource introuvable");
    }
    if (has(text, QStringLiteral("unauthorized")) || has(text, QStringLiteral("not authenticated"))) {
        return QString::fromUtf8("Non authentifié — reconnecte-toi");
    }
    if (has(text, QStringLiteral("forbidden")) || has(text, QStringLiteral("not allowed"))) {
        return QString::fromUtf8("Action non autorisée");
    }
    if (has(text, QStringLiteral("already exists"))) {
        return QString::fromUtf8("Existe déjà");
    }
    if (has(text, QStringLiteral("invalid"))) {
        return QString::fromUtf8("Données invalides");
    }
    // Two patterns because word order differs: "Tech X required" meets the first, "Requires tech
    // X" only the second.
    if (techRequired.match(text).hasMatch() || requiresTech.match(text).hasMatch()) {
        return QString::fromUtf8("Technologie requise non débloquée");
    }
    if (slotFull.match(text).hasMatch() || noSlot.match(text).hasMatch()) {
        return QStringLiteral("Aucun emplacement disponible");
    }
    if (noRoute.match(text).hasMatch() || routeNot.match(text).hasMatch()) {
        return QStringLiteral("Route introuvable");
    }
    return text;
}

} // namespace velmora
