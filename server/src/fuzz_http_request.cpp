// libFuzzer entry: whatever bytes a client sends, the request framer splits them into whole
// requests, waits for more, or refuses them, without crashing; every request it hands on is
// consistent (a method, a path from the root, exactly the announced body).
#include "http_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Small limits so that short inputs reach the refusals too.
constexpr qsizetype kMaxHead = 512;
constexpr qint64 kMaxBody = 2048;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // One connection's stream: pipelined requests are taken off the front one after another.
    while (true) {
        const HttpFrame frame = frameHttpRequest(buffer, kMaxHead, kMaxBody);
        switch (frame.kind) {
        case HttpFrame::NeedMore:
            check(!frame.headComplete || frame.head.contentLength <= kMaxBody);
            return 0;
        case HttpFrame::Refused:
            check(frame.status >= 400 && frame.status < 500 && !frame.error.isEmpty());
            return 0;
        case HttpFrame::TooLarge:
            check(frame.head.contentLength > kMaxBody && frame.bodyRemaining >= 0 &&
                  frame.bodyRemaining <= frame.head.contentLength);
            return 0;
        case HttpFrame::Complete:
            break;
        }
        const HttpRequest& request = frame.head.request;
        check(frame.total > 0 && frame.total <= buffer.size());
        check(!request.method.isEmpty() && request.path.startsWith('/'));
        check(request.body.size() == frame.head.contentLength);
        check(!frame.head.chunked);
        (void)keepAliveWanted(frame.head);
        (void)validEngineUrl(request);
        (void)request.header("authorization");
        buffer.remove(0, frame.total);
    }
}
