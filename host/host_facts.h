#pragma once

#include <QString>
#include <QVariantMap>

// Facts the host hands the client: that it runs inside the desktop host, and
// the optional run-time API base override (qvRuntime.apiBaseUrl).
struct HostFacts
{
    bool insideDesktopHost = true;
    QString apiBaseUrl; // empty when not set

    // Read from the environment: VELMORA_API_BASE_URL sets apiBaseUrl.
    static HostFacts fromEnvironment();

    // The `qvRuntime` record as the client sees it: {apiBaseUrl} when set.
    QVariantMap runtimeRecord() const;
};
