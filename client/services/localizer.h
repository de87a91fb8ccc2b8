#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace velmora {

// One entry of a language selector.
struct LocaleChoice
{
    QString label;
    QString value;
    bool selected = false;

    friend bool operator==(const LocaleChoice&, const LocaleChoice&) = default;
};

// The client's two languages, the player's choice between them (kept in the per-user
// settings under `qv_locale`) and the lookup of short interface texts by key.
class Localizer
{
public:
    // Reads the stored choice; anything but "fr" or "en" means French (and is left stored).
    Localizer();

    // The current locale, "fr" or "en".
    QString getLocale() const { return m_locale; }

    // Makes `locale` current and stores it at once.
    void setLocale(const QString& locale);
    // Makes `locale` current for this run only; the stored choice stays as it was.
    void useForThisRun(const QString& locale) { m_locale = locale; }

    // The two choices of a language selector, FR then EN, with `currentLocale` selected.
    static QList<LocaleChoice> localeChoices(const QString& currentLocale);

    // The text for `key` in the current locale (English, then the key itself, when missing),
    // with {name} placeholders filled from `values`. Without values the placeholders stay;
    // a name with no value (or a null value) keeps its braces; 0 and "" are values.
    QString translate(const QString& key, const std::optional<QVariantMap>& values = std::nullopt) const;

    // The dictionary of one locale (empty for an unknown locale).
    static const QHash<QString, QString>& dictionary(const QString& locale);

private:
    QString m_locale;
};

} // namespace velmora
