/*
 * Checks how the API base URL is chosen: a runtime override first, then the base compiled into the
 * build, then the host's server address with /api appended, and for a plain page the relative
 * /api. The address itself comes from the environment, then the stored setting, then a local
 * default. The last test gathers these inputs from the real process, so it changes global settings
 * and environment and has to undo both.
 */
#include "api_base.h"

#include <QSettings>
#include <gtest/gtest.h>

using velmora::ApiBaseInputs;
using velmora::resolveApiBase;
using velmora::resolveServerAddress;

TEST(ResolveApiBase, FirstConfiguredSourceWins)
{
    const struct
    {
        ApiBaseInputs inputs;
        const char* expected;
    } cases[] = {
        // runtime override: trimmed, one trailing slash dropped, nothing appended
        {{"  https://api.example/v1/ ", "https://build/api", true, "http://127.0.0.1:8787"},
         "https://api.example/v1"},
        {{"https://api.example/v1//", "", true, "http://x:1"}, "https://api.example/v1/"},
        // blanks only: ignored
        {{"   ", "", true, "http://127.0.0.1:8787/"}, "http://127.0.0.1:8787/api"},
        // build-time base
        {{"", " https://build/api/ ", true, "http://x:1"}, "https://build/api"},
        {{"", "https://build/api", false, ""}, "https://build/api"},
        // inside the host: server address + /api
        {{"", "", true, " http://10.0.0.2:9000 "}, "http://10.0.0.2:9000/api"},
        // a plain page: relative
        {{"", "", false, "http://x:1"}, "/api"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(resolveApiBase(c.inputs), QString::fromUtf8(c.expected));
    }
}

TEST(ResolveServerAddress, EnvironmentThenSettingThenDefault)
{
    EXPECT_EQ(resolveServerAddress("http://env:1", QVariant("http://stored:2")), "http://env:1");
    EXPECT_EQ(resolveServerAddress("  ", QVariant("http://stored:2")), "http://stored:2");
    EXPECT_EQ(resolveServerAddress("", QVariant()), "http://127.0.0.1:8787");
}

TEST(ResolveApiBase, CompiledBaseComesFromTheCacheVariable)
{
    EXPECT_EQ(velmora::buildTimeApiBase(), QString::fromUtf8(EXPECTED_API_BASE));
}

TEST(ResolveApiBase, GathersTheInputsOfThisProcess)
{
    QSettings().setValue("server/address", "http://stored:9000/");
    qunsetenv("VELMORA_SERVER_URL");
    // The override is a number here, which must count as absent and not become the text "5".
    ApiBaseInputs inputs = velmora::currentApiBaseInputs({{"apiBaseUrl", 5}}, true);
    EXPECT_TRUE(inputs.runtimeApiBaseUrl.isEmpty()); // not a text: ignored
    EXPECT_EQ(inputs.serverAddress, "http://stored:9000/");
    // A compiled-in base outranks the server address, so this result holds just for builds without
    // one.
    if (velmora::buildTimeApiBase().isEmpty()) {
        EXPECT_EQ(resolveApiBase(inputs), "http://stored:9000/api");
    }

    qputenv("VELMORA_SERVER_URL", "http://env:1");
    inputs = velmora::currentApiBaseInputs({{"apiBaseUrl", " https://rt/ "}}, true);
    EXPECT_EQ(inputs.serverAddress, "http://env:1");
    EXPECT_EQ(resolveApiBase(inputs), "https://rt");
    // Later tests in this process would otherwise pick up these values.
    qunsetenv("VELMORA_SERVER_URL");
    QSettings().remove("server/address");
}
