#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace velmora {

// What decides the REST base URL, gathered by the caller so the rule itself is a plain
// function of values.
struct ApiBaseInputs
{
    QString runtimeApiBaseUrl; // published by the host (qvRuntime.apiBaseUrl); empty when unset
    QString buildTimeApiBase;  // compiled in; empty in the shipped build
    bool insideDesktopHost = false;
    QString serverAddress; // game server origin, e.g. "http://127.0.0.1:8787"
};

// The game server address used when nothing is configured.
inline constexpr const char* defaultServerAddress = "http://127.0.0.1:8787";

// The REST base URL: the runtime override, else the build-time base, else (inside the host)
// the server address + "/api", else "/api" relative to the page.
QString resolveApiBase(const ApiBaseInputs& inputs);

// The server address from its two sources: the environment value wins over the stored
// setting; the default when both are empty.
QString resolveServerAddress(const QString& environmentValue, const QVariant& storedSetting);

// The server address of this process: env VELMORA_SERVER_URL, else QSettings
// `server/address`, else the default.
QString configuredServerAddress();

// The API base compiled into this build (the VELMORA_API_BASE cache variable).
QString buildTimeApiBase();

// The inputs of this process: the host's `qvRuntime` record (its `apiBaseUrl` when it is a
// text), the compiled base and the configured server address.
ApiBaseInputs currentApiBaseInputs(const QVariantMap& qvRuntime, bool insideDesktopHost);

} // namespace velmora
