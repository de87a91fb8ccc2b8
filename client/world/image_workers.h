#pragma once

class QThreadPool;

namespace velmora::world {

// Worker threads for decoding and painting the map's images. They leave one
// core to the UI thread: its frame loop, and the GL driver behind it, must
// not wait for a core while a system's images load.
QThreadPool* imageWorkers();

} // namespace velmora::world
