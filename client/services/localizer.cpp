/*
 * Looks up short interface texts by key in two built-in tables, French and English, and fills
 * their {name} placeholders. The constructor takes the locale from the per-user settings, and
 * setLocale changes it in memory and on disk together. translate asks dictionary for the current
 * table and for the English one, which serves as its fallback. The tables are built once and only
 * read afterwards, so the locale member is the state that changes.
 */
#include "localizer.h"

#include <QRegularExpression>
#include <QSettings>

namespace velmora {
namespace {

// Shared by the constructor and setLocale. Renaming it orphans the stored choices, and players
// start in French again.
const QString localeKey = QStringLiteral("qv_locale");

// Also the fallback for the other locale, so a key missing here is shown to the player as the bare
// key.
QHash<QString, QString> englishTexts()
{
    return {
        {"appTitle", "Velmora"},
        {"email", "Email"},
        {"password", "Password"},
        {"login", "Login"},
        {"logout", "Logout"},
        {"loading", "Loading..."},
        {"loadingStarSystem", "Loading star system..."},
        {"starSystemLoaded", "Star system loaded"},
        {"mapError", "Map error: {error}"},
        {"sharedWorldMap", "Shared world map"},
        {"mapHint",
         "{rings} orbits, {planets} planets. Drag: orbit, Wheel: zoom, Click: select. Surface mode: "
         "click directly on surface to build."},
        {"resources", "Resources"},
        {"type", "Type"},
        {"richness", "Richness"},
        {"buildType", "Build type"},
        {"enterSurfaceMode", "Enter Surface Mode"},
        {"exitSurfaceMode", "Exit Surface Mode"},
        {"surfaceModeInfo", "Surface mode: close 3D zoom and click on planet surface to place structures."},
        {"surfaceModeEnabled", "Surface mode enabled: click on the planet to place structures"},
        {"surfaceModeDisabled", "Surface mode disabled"},
        {"surfaceModeUnavailable", "Surface mode unavailable: cannot load economy state"},
        {"surfaceModePlanetLock", "Surface mode active: place only on selected planet"},
        {"placedFacility", "Placed {facility} on {planet} at {x}:{y}"},
        {"buildFailed", "Build failed: {error}"},
    };
}

// A key left out here shows its English text. Translate the words around the placeholders but keep
// the names in braces, because translate matches them against the caller's values.
QHash<QString, QString> frenchTexts()
{
    return {
        {"appTitle", "Velmora"},
        {"email", "Email"},
        {"password", "Mot de passe"},
        {"login", "Connexion"},
        {"logout", QString::fromUtf8("Déconnexion")},
        {"loading", "Chargement..."},
        {"loadingStarSystem", QString::fromUtf8("Chargement du système stellaire...")},
        {"starSystemLoaded", QString::fromUtf8("Système stellaire chargé")},
        {"mapError", "Erreur carte : {error}"},
        {"sharedWorldMap", QString::fromUtf8("Monde partagé")},
        {"mapHint",
         QString::fromUtf8("{rings} orbites, {planets} planètes. Glisser: orbite, Molette: zoom, Clic: "
                           "sélectionner. Mode surface: clique directement sur la surface pour "
                           "construire.")},
        {"resources", "Ressources"},
        {"type", "Type"},
        {"richness", "Richesse"},
        {"buildType", "Type de construction"},
        {"enterSurfaceMode", "Entrer en mode surface"},
        {"exitSurfaceMode", "Quitter le mode surface"},
        {"surfaceModeInfo",
         QString::fromUtf8("Mode surface : zoom 3D rapproché et clic sur la planète pour poser "
                           "des structures.")},
        {"surfaceModeEnabled",
         QString::fromUtf8("Mode surface activé : clique sur la planète pour poser des structures")},
        {"surfaceModeDisabled", QString::fromUtf8("Mode surface désactivé")},
        {"surfaceModeUnavailable", QString::fromUtf8("Mode surface indisponible : impossible de charger "
                                                     "l'économie")},
        {"surfaceModePlanetLock",
         QString::fromUtf8("Mode surface actif : construction uniquement sur la planète "
                           "sélectionnée")},
        {"placedFacility", QString::fromUtf8("{facility} placé sur {planet} en {x}:{y}")},
        {"buildFailed", QString::fromUtf8("Échec construction : {error}")},
    };
}

} // namespace

// The match is exact: "FR" or "fr_FR" gets the empty table. The references stay valid until the
// program ends because the tables are function statics, built on the first call.
const QHash<QString, QString>& Localizer::dictionary(const QString& locale)
{
    static const QHash<QString, QString> en = englishTexts();
    static const QHash<QString, QString> fr = frenchTexts();
    static const QHash<QString, QString> none;
    if (locale == u"en") {
        return en;
    }
    if (locale == u"fr") {
        return fr;
    }
    return none;
}

Localizer::Localizer()
{
    const QString stored = QSettings().value(localeKey).toString();
    m_locale = (stored == u"en" || stored == u"fr") ? stored : QStringLiteral("fr");
}

// Takes the text unchecked. With a code other than "fr" or "en", translate shows English and the
// next start picks French.
void Localizer::setLocale(const QString& locale)
{
    m_locale = locale;
    QSettings settings;
    settings.setValue(localeKey, locale);
    // Writes now instead of at Qt's next deferred write, so the choice survives a crash right
    // after it.
    settings.sync();
}

QList<LocaleChoice> Localizer::localeChoices(const QString& currentLocale)
{
    return {
        {QStringLiteral("FR"), QStringLiteral("fr"), currentLocale == u"fr"},
        {QStringLiteral("EN"), QStringLiteral("en"), currentLocale == u"en"},
    };
}

// Copies the text piece by piece, swapping each placeholder for its value. With facility "Mine",
// planet "Vega", x 0 and no y, placedFacility gives "Placed Mine on Vega at 0:{y}" in English.
QString Localizer::translate(const QString& key, const std::optional<QVariantMap>& values) const
{
    const QHash<QString, QString>& current = dictionary(m_locale);
    const QHash<QString, QString>& english = dictionary(QStringLiteral("en"));
    // Tests for the key, not for an empty text, so an entry deliberately left blank would not fall
    // back to English.
    QString text = current.contains(key) ? current.value(key) : english.value(key, key);
    if (!values) {
        return text;
    }
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString result;
    qsizetype last = 0;
    // Matches are searched in the template and not in the result, so a value that itself contains
    // "{x}" is inserted literally and not expanded again.
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const QVariant value = values->value(match.captured(1));
        result += (value.isValid() && !value.isNull()) ? value.toString() : match.captured(0);
        last = match.capturedEnd();
    }
    // Adds what follows the last placeholder; without a match `last` is still 0 and this copies
    // the whole text.
    result += QStringView(text).mid(last);
    return result;
}

} // namespace velmora
