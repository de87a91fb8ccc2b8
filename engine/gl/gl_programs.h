#pragma once

#include <cstdint>
#include <epoxy/gl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::engine::gl {

// What a shader variant is compiled for.
enum class ShaderKind : std::uint8_t { Standard, Basic, Points, Line, Sprite, Depth, Blur, Copy };

// Feature bits of a variant.
enum ShaderFeature : std::uint32_t {
    FeatureMap = 1u << 0,
    FeatureVertexColors = 1u << 1,
    FeatureAlphaTest = 1u << 2,
    FeatureShadow = 1u << 3,
    FeatureMetalRoughMap = 1u << 4,
    FeatureEmissiveMap = 1u << 5,
    FeatureFlat = 1u << 6,
    FeatureDoubleSided = 1u << 7,
    FeatureToneMap = 1u << 8,
    FeatureSizeAttenuation = 1u << 10,
    FeatureHasNormals = 1u << 11,
};

// Maximum lights of each kind a draw takes into account.
inline constexpr int maxDirectionalLights = 4;
inline constexpr int maxPointLights = 8;

// The lights a lit variant is compiled for.
struct LightLayout
{
    int directional = 0;  // up to maxDirectionalLights
    int points = 0;       // up to maxPointLights
    int shadowIndex = -1; // the point light with the shadow cube, or -1
};

// A linked program with the locations of its uniforms.
struct Program
{
    GLuint id = 0;
    std::uint64_t frame = 0; // last frame whose shared uniforms were set
    GLint model = -1, view = -1, projection = -1, normalMatrix = -1, cameraPos = -1;
    GLint color = -1, opacity = -1, opaque = -1, alphaTest = -1, map = -1;
    GLint roughness = -1, metalness = -1, metalRoughMap = -1, emissive = -1, emissiveMap = -1;
    GLint ambient = -1, dirDirection = -1, dirColor = -1;
    GLint pointPosition = -1, pointColor = -1, pointRangeDecay = -1;
    GLint shadowMap = -1, shadowLightPos = -1, shadowFar = -1, shadowBias = -1, shadowSize = -1;
    GLint exposure = -1, pointSize = -1, pointScale = -1;
    GLint spriteScale = -1, spriteCenter = -1, spriteRotation = -1;
    GLint lightPos = -1, lightFar = -1, faceMatrix = -1;
    GLint blurSource = -1, blurDirection = -1, blurSaturation = -1, flipY = -1;
};

// A linked program as the driver hands it out (glGetProgramBinary).
struct ProgramBinary
{
    GLenum format = 0;
    std::vector<std::uint8_t> bytes;
};

// Where linked programs are kept between runs. Each is named by its identity:
// the driver's name and version and the program's two sources, so a program
// changed or a driver updated is simply not found. A program loaded from here
// is not compiled at all; a process that compiles nothing never starts the
// driver's GLSL compiler (on a software rasteriser, about 20 ms and 7 MiB).
// Either entry may be empty.
struct ProgramBinaryStore
{
    std::function<std::optional<ProgramBinary>(std::string_view identity)> load;
    std::function<void(std::string_view identity, const ProgramBinary&)> save;
};

// Compiles variants on first use and keeps them for the renderer's life.
class ProgramCache
{
public:
    ProgramCache() = default;
    ~ProgramCache();
    ProgramCache(const ProgramCache&) = delete;
    ProgramCache& operator=(const ProgramCache&) = delete;

    // Throws std::runtime_error with the compiler log when a variant fails.
    Program& get(ShaderKind kind, std::uint32_t features, LightLayout lights = {});
    void clear();
    std::size_t size() const { return m_programs.size(); }
    // Programs are looked for in `store` before they are compiled, and saved
    // there once compiled (when the context can hand binaries out).
    void setBinaryStore(ProgramBinaryStore store) { m_store = std::move(store); }

private:
    GLuint link(const std::string& vertex, const std::string& fragment);
    GLuint fromStore(const std::string& identity);
    void toStore(GLuint program, const std::string& identity);

    std::unordered_map<std::uint64_t, Program> m_programs;
    ProgramBinaryStore m_store;
    // What the context does with binaries, asked once: the driver's name and
    // version (the start of each identity) and the formats it reads.
    bool m_binariesAsked = false;
    std::string m_driver;
    std::vector<GLint> m_binaryFormats;
};

} // namespace velmora::engine::gl
