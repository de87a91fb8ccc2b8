/*
 * Settles the server address and the REST base URL from several sources, taking the first one that
 * is not blank. The inputs are gathered from the host record, the compiled value, the environment
 * and the stored settings, and resolveApiBase then picks among them without reading anything else.
 */
#include "api_base.h"

#include <QSettings>

#ifndef VELMORA_API_BASE
#define VELMORA_API_BASE ""
#endif

namespace velmora {
namespace {

QString withoutOneTrailingSlash(QString text)
{
    if (text.endsWith(u'/')) {
        text.chop(1);
    }
    return text;
}

} // namespace

QString resolveApiBase(const ApiBaseInputs& inputs)
{
    const QString runtime = inputs.runtimeApiBaseUrl.trimmed();
    if (!runtime.isEmpty()) {
        return withoutOneTrailingSlash(runtime);
    }
    const QString built = inputs.buildTimeApiBase.trimmed();
    if (!built.isEmpty()) {
        return withoutOneTrailingSlash(built);
    }
    if (inputs.insideDesktopHost) {
        return withoutOneTrailingSlash(inputs.serverAddress.trimmed()) + QStringLiteral("/api");
    }
    return QStringLiteral("/api");
}

QString resolveServerAddress(const QString& environmentValue, const QVariant& storedSetting)
{
    const QString fromEnvironment = environmentValue.trimmed();
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    const QString stored = storedSetting.toString().trimmed();
    if (!stored.isEmpty()) {
        return stored;
    }
    return QString::fromLatin1(defaultServerAddress);
}

QString configuredServerAddress()
{
    return resolveServerAddress(qEnvironmentVariable("VELMORA_SERVER_URL"),
                                QSettings().value(QStringLiteral("server/address")));
}

QString buildTimeApiBase()
{
    return QString::fromUtf8(VELMORA_API_BASE);
}

ApiBaseInputs currentApiBaseInputs(const QVariantMap& qvRuntime, bool insideDesktopHost)
{
    const QVariant runtime = qvRuntime.value(QStringLiteral("apiBaseUrl"));
    ApiBaseInputs inputs;
    // A number, a list or a missing entry counts as unset here, so QVariant's conversion cannot
    // turn it into a bogus URL.
    inputs.runtimeApiBaseUrl = runtime.typeId() == QMetaType::QString ? runtime.toString() : QString();
    inputs.buildTimeApiBase = buildTimeApiBase();
    inputs.insideDesktopHost = insideDesktopHost;
    inputs.serverAddress = configuredServerAddress();
    return inputs;
}

} // namespace velmora
