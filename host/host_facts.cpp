/*
 * Carries the API base override from the environment to the QML context; unset and empty variables
 * both yield an empty record.
 */
#include "host_facts.h"

#include <QtGlobal>

HostFacts HostFacts::fromEnvironment()
{
    HostFacts facts;
    facts.apiBaseUrl = qEnvironmentVariable("VELMORA_API_BASE_URL");
    return facts;
}

QVariantMap HostFacts::runtimeRecord() const
{
    QVariantMap record;
    if (!apiBaseUrl.isEmpty()) {
        record.insert(QStringLiteral("apiBaseUrl"), apiBaseUrl);
    }
    return record;
}
