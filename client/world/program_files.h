#pragma once

#include "engine/gl/gl_programs.h"

#include <QString>

namespace velmora::world {

// The renderer's linked programs kept as files in `directory`, one file per
// program named by a hash of its identity (the driver and the sources). A
// missing, short or damaged file is simply not found; a file the driver
// refuses is compiled afresh and written again. The folder keeps at most
// `keep` files: the least recently written go first (programs of earlier
// builds or drivers, which nothing asks for any more).
engine::gl::ProgramBinaryStore programFiles(const QString& directory, int keep = 64);

} // namespace velmora::world
