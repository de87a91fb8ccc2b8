// libFuzzer entry: every byte string a server could send must decode or be refused
// without crashing, and whatever decodes must survive a round trip through the encoder.
#include "socketio/codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora::sio;
    const QString frame =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto eio = decodeEio(frame);
    if (const auto* packet = std::get_if<EioPacket>(&eio)) {
        if (packet->type == EioType::Open) {
            (void)decodeOpen(packet->data);
        }
        if (packet->type == EioType::Message) {
            const auto sio = decodeSio(packet->data);
            if (const auto* decoded = std::get_if<SioPacket>(&sio)) {
                const auto again = decodeSio(encodeSio(*decoded));
                const auto* reread = std::get_if<SioPacket>(&again);
                if (reread == nullptr || !(*reread == *decoded)) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
