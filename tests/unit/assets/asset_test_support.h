#pragma once

#include "glb_reader.h"

#include <QByteArray>
#include <QString>
#include <string>

namespace velmora::assets::test {

// Makes sure a Qt application object exists (image plugins need one).
void ensureQtApp();

// Absolute path of a file in the committed resource tree.
QString resourcePath(const QString& relative);

// Bytes of a file in the committed resource tree (empty when missing).
QByteArray readResource(const QString& relative);

// Parses a committed model; fails the calling test when it does not parse.
GlbFile loadModel(const QString& relative);

// Loads a .glb with tinygltf and Draco, as the game's engine does; returns
// the number of decoded vertices of all primitives, or −1 with *error set.
long long tinygltfVertexCount(const QByteArray& bytes, std::string* error);

} // namespace velmora::assets::test
