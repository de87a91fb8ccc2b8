#pragma once

// The account flow over a scripted server, its HUD port wired to a HUD
// harness as the client's composition root wires it.

#include "account_flow.h"
#include "api_client.h"
#include "credential_store.h"
#include "hud_harness.h"
#include "hud_port.h"
#include "localizer.h"
#include "realtime_channel.h"

namespace velmora::test {

struct FlowHarness
{
    explicit FlowHarness(const QString& origin)
        : api(origin + QStringLiteral("/api"), credentials), realtime(origin),
          flow(api, localizer, realtime, session, surface)
    {
        connectHudPort(flow.hud, h.hud);
    }

    HudHarness h;
    MemoryCredentialStore credentials;
    Localizer localizer;
    ApiClient api;
    RealtimeChannel realtime;
    SessionState session;
    SurfaceState surface;
    AccountFlow flow;
};

} // namespace velmora::test
