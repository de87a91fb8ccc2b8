/*
 * Supplies linked GLSL programs, one for each combination of shader kind, feature bits and light
 * layout, and keeps them under a packed 64-bit key. A request is first reduced to a canonical form
 * and looked up; a miss builds two source texts from a generated block of #defines and shared GLSL
 * whose #if branches pick the variant. Those texts and the driver's strings name a stored binary,
 * and compiling happens only when no such binary can be loaded. The work needs a current GL
 * context, and so does destroying a cache that still holds programs.
 */
#include "engine/gl/gl_programs.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmora::engine::gl {

namespace {

// SPRITE moves only the model's origin into view space and adds the rotated corner there, so the
// quad faces the camera. Without SIZE_ATTENUATION its scale is multiplied by -mv.z, which cancels
// the perspective divide: at depth 10 the quad grows tenfold and is then divided by 10. Points
// work the other way round because gl_PointSize is in pixels: size 2 with scale 100 at depth 10
// gives 20 pixels, and the 1e-4 floor prevents a division by zero. DEPTH uses uFaceMatrix in place
// of view and projection.
const char* const vertexSource = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;

uniform mat4 uModel;
uniform mat4 uView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform float uPointSize;
uniform float uPointScale;
uniform vec2 uSpriteScale;
uniform vec2 uSpriteCenter;
uniform float uSpriteRotation;
uniform mat4 uFaceMatrix;

out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;

void main()
{
    vUv = aUv;
    vColor = aColor;
#if defined(SPRITE)
    vec4 mv = uView * uModel * vec4(0.0, 0.0, 0.0, 1.0);
    vec2 scale = uSpriteScale;
#ifndef SIZE_ATTENUATION
    scale *= -mv.z;
#endif
    vec2 aligned = (aPosition.xy - (uSpriteCenter - vec2(0.5))) * scale;
    float c = cos(uSpriteRotation), s = sin(uSpriteRotation);
    mv.xy += vec2(c * aligned.x - s * aligned.y, s * aligned.x + c * aligned.y);
    vWorldPos = (inverse(uView) * mv).xyz;
    vNormal = vec3(0.0, 0.0, 1.0);
    gl_Position = uProjection * mv;
#elif defined(DEPTH)
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vNormal = vec3(0.0);
    gl_Position = uFaceMatrix * world;
#else
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vec4 mv = uView * world;
    gl_Position = uProjection * mv;
#if defined(POINTS)
#ifdef SIZE_ATTENUATION
    gl_PointSize = uPointSize * uPointScale / max(-mv.z, 1e-4);
#else
    gl_PointSize = uPointSize;
#endif
#endif
#endif
}
)";

// The colour path keeps a fixed order: base colour, alpha test, lighting, forced alpha, tone
// mapping, sRGB. Lighting so works on linear values, and the alpha test sees alpha before uOpaque
// replaces it. DEPTH stores distance over uLightFar while shadowFactor compares distance over
// uShadowFar, so both must hold the same number: 5 units of 100 is 0.05 in each. Diffuse lacks the
// 1/PI and specular is multiplied by PI, so change them together. Falloff for range 10 and decay 2
// at distance 5 is 0.5 squared, 0.25; range 0 means none.
const char* const fragmentSource = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;

uniform vec3 uColor;
uniform float uOpacity;
uniform float uOpaque; // 1: alpha written as 1
uniform float uAlphaTest;
uniform sampler2D uMap;
uniform float uExposure;

#ifdef DEPTH
uniform vec3 uLightPos;
uniform float uLightFar;
#endif

#ifdef STANDARD
uniform vec3 uCameraPos;
uniform float uRoughness;
uniform float uMetalness;
uniform sampler2D uMetalRoughMap;
uniform vec3 uEmissive;
uniform sampler2D uEmissiveMap;
uniform vec3 uAmbient;
#if NUM_DIR > 0
uniform vec3 uDirDirection[NUM_DIR];
uniform vec3 uDirColor[NUM_DIR];
#endif
#if NUM_POINT > 0
uniform vec3 uPointPosition[NUM_POINT];
uniform vec3 uPointColor[NUM_POINT];
uniform vec2 uPointRangeDecay[NUM_POINT];
#endif
uniform samplerCubeShadow uShadowMap;
uniform float uShadowSize;
uniform vec3 uShadowLightPos;
uniform float uShadowFar;
uniform float uShadowBias;

const float PI = 3.141592653589793;

vec3 fresnelSchlick(vec3 f0, float vDotH)
{
    return f0 + (vec3(1.0) - f0) * pow(1.0 - vDotH, 5.0);
}

float visibilitySmithCorrelated(float alpha, float nDotL, float nDotV)
{
    float a2 = alpha * alpha;
    float gv = nDotL * sqrt(a2 + (1.0 - a2) * nDotV * nDotV);
    float gl = nDotV * sqrt(a2 + (1.0 - a2) * nDotL * nDotL);
    return 0.5 / max(gv + gl, 1e-6);
}

float distributionGgx(float alpha, float nDotH)
{
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

// Light arriving from direction l with colour `incoming`, as reflected toward v.
vec3 directLight(vec3 n, vec3 v, vec3 l, vec3 incoming, vec3 albedo, vec3 f0, float alpha, float nDotV)
{
    float nDotL = max(dot(n, l), 0.0);
    if (nDotL <= 0.0)
        return vec3(0.0);
    vec3 h = normalize(l + v);
    float nDotH = clamp(dot(n, h), 0.0, 1.0);
    float vDotH = clamp(dot(v, h), 0.0, 1.0);
    vec3 specular = fresnelSchlick(f0, vDotH) * visibilitySmithCorrelated(alpha, nDotL, nDotV) *
                    distributionGgx(alpha, nDotH);
    return incoming * nDotL * (albedo + PI * specular);
}

float shadowFactor(vec3 worldPos, vec3 normal)
{
    // Step off the surface by about a shadow texel so lit faces do not shadow themselves.
    float texel = 2.0 * length(worldPos - uShadowLightPos) / uShadowSize;
    vec3 toFrag = worldPos + normal * texel * 1.5 - uShadowLightPos;
    float current = length(toFrag) / uShadowFar;
    // The comparison filters the four nearest texels, which softens the edge.
    return texture(uShadowMap, vec4(toFrag, current - uShadowBias));
}
#endif

vec3 acesFitted(vec3 color)
{
    const mat3 inputMat = mat3(vec3(0.59719, 0.07600, 0.02840), vec3(0.35458, 0.90834, 0.13383),
                               vec3(0.04823, 0.01566, 0.83777));
    const mat3 outputMat = mat3(vec3(1.60475, -0.10208, -0.00327), vec3(-0.53108, 1.10813, -0.07276),
                                vec3(-0.07367, -0.00605, 1.07602));
    color *= uExposure / 0.6;
    color = inputMat * color;
    vec3 a = color * (color + 0.0245786) - 0.000090537;
    vec3 b = color * (0.983729 * color + 0.4329510) + 0.238081;
    color = outputMat * (a / b);
    return clamp(color, 0.0, 1.0);
}

vec3 linearToSrgb(vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    return mix(pow(c, vec3(0.41666)) * 1.055 - vec3(0.055), c * 12.92, vec3(lessThanEqual(c, vec3(0.0031308))));
}

void main()
{
#ifdef DEPTH
    gl_FragDepth = clamp(length(vWorldPos - uLightPos) / uLightFar, 0.0, 1.0);
    fragColor = vec4(1.0);
#else
    vec4 base = vec4(uColor, uOpacity);
#ifdef MAP
#ifdef SPRITE
    base *= texture(uMap, vUv);
#elif defined(POINTS)
    base *= texture(uMap, vec2(gl_PointCoord.x, 1.0 - gl_PointCoord.y));
#else
    base *= texture(uMap, vUv);
#endif
#endif
#ifdef VERTEX_COLORS
    base *= vColor;
#endif
#ifdef ALPHA_TEST
    if (base.a < uAlphaTest)
        discard;
#endif
    vec3 outColor = base.rgb;
#ifdef STANDARD
#ifdef FLAT
    vec3 n = normalize(cross(dFdx(vWorldPos), dFdy(vWorldPos)));
#else
    vec3 n = normalize(vNormal);
#ifdef DOUBLE_SIDED
    if (!gl_FrontFacing)
        n = -n;
#endif
#endif
    float roughness = uRoughness;
    float metalness = uMetalness;
#ifdef METAL_ROUGH_MAP
    vec4 mr = texture(uMetalRoughMap, vUv);
    roughness *= mr.g;
    metalness *= mr.b;
#endif
    roughness = clamp(roughness, 0.0525, 1.0);
    float alpha = roughness * roughness;
    vec3 albedo = base.rgb * (1.0 - metalness);
    vec3 f0 = mix(vec3(0.04), base.rgb, metalness);
    vec3 v = normalize(uCameraPos - vWorldPos);
    float nDotV = clamp(dot(n, v), 1e-4, 1.0);
    vec3 light = uAmbient * albedo;
    // Light counts are compiled in: the loops unroll and no lane works on a
    // light that is not there.
#if NUM_DIR > 0
    for (int i = 0; i < NUM_DIR; ++i)
        light += directLight(n, v, uDirDirection[i], uDirColor[i], albedo, f0, alpha, nDotV);
#endif
#if NUM_POINT > 0
    for (int p = 0; p < NUM_POINT; ++p) {
        vec3 toLight = uPointPosition[p] - vWorldPos;
        float d = length(toLight);
        vec3 l = toLight / max(d, 1e-6);
        float range = uPointRangeDecay[p].x, decay = uPointRangeDecay[p].y;
        float attenuation = (range > 0.0 && decay > 0.0) ? pow(clamp(1.0 - d / range, 0.0, 1.0), decay) : 1.0;
        vec3 incoming = uPointColor[p] * attenuation;
#if defined(SHADOW) && SHADOW_INDEX >= 0
        // Only lit faces look the shadow cube up.
        if (p == SHADOW_INDEX && dot(n, l) > 0.0)
            incoming *= shadowFactor(vWorldPos, n);
#endif
        light += directLight(n, v, l, incoming, albedo, f0, alpha, nDotV);
    }
#endif
    vec3 emissive = uEmissive;
#ifdef EMISSIVE_MAP
    emissive *= texture(uEmissiveMap, vUv).rgb;
#endif
    outColor = light + emissive;
#endif
    base.a = mix(base.a, 1.0, uOpaque);
#ifdef TONE_MAP
    outColor = acesFitted(outColor);
#endif
    fragColor = vec4(linearToSrgb(outColor), base.a);
#endif
}
)";

// The blur passes and the copies: one triangle covering the viewport.
const char* const fullViewVertexSource = R"(
out vec2 vUv;
uniform float uFlipY; // 1: the source's first row lands on the target's last
void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = vec2(p.x, mix(p.y, 1.0 - p.y, uFlipY));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each offset fetch lies between two texels, so the sampler's linear filter blends them in the
// right proportion; with nearest filtering the kernel would be wrong. The fetch at 1.3846 reads
// texel 1 with 0.6154 and texel 2 with 0.3846, which splits 0.3162 into 0.1946 and 0.1216. The
// five weights add up to 1 (0.2270 + 2 * 0.3162 + 2 * 0.0703), so repeated passes do not change
// the brightness.
const char* const blurFragmentSource = R"(
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uSource;
uniform vec2 uDirection; // one texel along the blur axis
uniform float uSaturation;
void main()
{
    // 9-tap Gaussian folded into 5 bilinear fetches.
    vec4 sum = texture(uSource, vUv) * 0.2270270270;
    sum += texture(uSource, vUv + uDirection * 1.3846153846) * 0.3162162162;
    sum += texture(uSource, vUv - uDirection * 1.3846153846) * 0.3162162162;
    sum += texture(uSource, vUv + uDirection * 3.2307692308) * 0.0702702703;
    sum += texture(uSource, vUv - uDirection * 3.2307692308) * 0.0702702703;
    float grey = dot(sum.rgb, vec3(0.2126, 0.7152, 0.0722));
    fragColor = vec4(clamp(mix(vec3(grey), sum.rgb, uSaturation), 0.0, 1.0), sum.a);
}
)";

// A filtered copy (scaled by the viewport). Drawn rather than blitted: a
// software rasteriser builds its blit shaders afresh in every process, while
// a program of ours comes from its shader cache after the first run.
const char* const copyFragmentSource = R"(
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uSource;
void main()
{
    fragColor = texture(uSource, vUv);
}
)";

// Throws with the compiler's or linker's log, once the shader or program is
// deleted, when its `status` is false.
template <typename GetValue, typename GetLog, typename Delete>
void throwUnless(GLuint object, GLenum status, GetValue getValue, GetLog getLog, Delete destroy,
                 const char* what)
{
    // The getters and the deleter are passed in because shaders and programs have separate GL
    // functions with matching signatures. On success nothing is deleted and the caller still owns
    // the object.
    GLint ok = 0;
    getValue(object, status, &ok);
    if (ok)
        return;
    // The reported length counts the terminating zero and is 0 when there is no log. Taking at
    // least 1 gives a valid buffer either way.
    GLint len = 0;
    getValue(object, GL_INFO_LOG_LENGTH, &len);
    std::string log(std::size_t(std::max(len, 1)), '\0');
    getLog(object, len, nullptr, log.data());
    // The log has to be read before this, since deleting the object discards it. After the throw
    // the caller must not use or delete the handle again.
    destroy(object);
    throw std::runtime_error(what + log);
}

// Returns a shader the caller must delete. A failed compile throws and leaves no shader behind.
GLuint compile(GLenum type, const std::string& source)
{
    const GLuint shader = glCreateShader(type);
    // GL copies the text during glShaderSource, so the pointer need not outlive the call. The null
    // length array tells GL that the string ends at its zero byte.
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    throwUnless(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, glDeleteShader,
                "shader compilation failed: ");
    return shader;
}

// Builds the text that goes in front of both stages. The vertex and fragment sources must see the
// same defines, or their branches would no longer agree on the variant.
std::string header(ShaderKind kind, std::uint32_t f, LightLayout lights)
{
    // GLSL requires the version directive before anything but comments and blank space, so it
    // comes first here and the shared sources carry none.
    std::string h = "#version 330 core\n";
    h += "#define NUM_DIR " + std::to_string(lights.directional) + "\n";
    h += "#define NUM_POINT " + std::to_string(lights.points) + "\n";
    // With no shadowed light this is -1, which makes the `SHADOW_INDEX >= 0` test in the fragment
    // source drop the cube lookup even if SHADOW is defined.
    h += "#define SHADOW_INDEX " + std::to_string(lights.shadowIndex) + "\n";
    switch (kind) {
    case ShaderKind::Standard:
        h += "#define STANDARD\n";
        break;
    case ShaderKind::Points:
        h += "#define POINTS\n";
        break;
    case ShaderKind::Sprite:
        h += "#define SPRITE\n";
        break;
    case ShaderKind::Depth:
        h += "#define DEPTH\n";
        break;
    // Kinds without a define take the #else branches: Basic draws unlit, and the full-viewport
    // sources test no kind at all.
    default:
        break;
    }
    // Ties each feature bit to the name the GLSL tests. A bit without a row here never reaches the
    // shader text, so a new feature needs both an entry and an #ifdef that uses it.
    const std::pair<std::uint32_t, const char*> names[] = {
        {FeatureMap, "MAP"},
        {FeatureVertexColors, "VERTEX_COLORS"},
        {FeatureAlphaTest, "ALPHA_TEST"},
        {FeatureShadow, "SHADOW"},
        {FeatureMetalRoughMap, "METAL_ROUGH_MAP"},
        {FeatureEmissiveMap, "EMISSIVE_MAP"},
        {FeatureFlat, "FLAT"},
        {FeatureDoubleSided, "DOUBLE_SIDED"},
        {FeatureToneMap, "TONE_MAP"},
        {FeatureSizeAttenuation, "SIZE_ATTENUATION"},
    };
    for (const auto& [bit, name] : names) {
        if (f & bit)
            h += std::string("#define ") + name + "\n";
    }
    return h;
}

} // namespace

ProgramCache::~ProgramCache()
{
    clear();
}

// Every reference handed out by get() dangles after this. The driver strings and binary formats
// stay, so programs asked for later are built or loaded again without a new query.
void ProgramCache::clear()
{
    for (auto& [key, program] : m_programs)
        glDeleteProgram(program.id);
    m_programs.clear();
}

// Gives back a linked program owned by the caller, or throws with no GL object left over from
// either stage.
GLuint ProgramCache::link(const std::string& vertex, const std::string& fragment)
{
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = 0;
    // The vertex shader already exists when the fragment stage fails to compile, and compile()
    // cleans up only its own shader. Without this catch the first one would leak.
    try {
        fs = compile(GL_FRAGMENT_SHADER, fragment);
    } catch (...) {
        glDeleteShader(vs);
        throw;
    }
    const GLuint id = glCreateProgram();
    // The hint takes effect at the next link, so it must be set before glLinkProgram. An empty
    // format list also covers contexts where this entry point may not exist, since get() fills the
    // list only after checking for support.
    if (!m_binaryFormats.empty())
        glProgramParameteri(id, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    // Detached, the stages are really deleted: a driver keeps each stage's
    // compiled form for as long as a program holds it, and the linked program
    // no longer needs them.
    glDetachShader(id, vs);
    glDetachShader(id, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    // Checked last, when both stages are already released, so the program is the only object a
    // failure still has to delete.
    throwUnless(id, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, glDeleteProgram, "shader link failed: ");
    return id;
}

// Returns 0 whenever the stored copy is missing or unusable, and get() then compiles from source.
// No failure checked here throws, because a stored binary is only a shortcut.
GLuint ProgramCache::fromStore(const std::string& identity)
{
    if (!m_store.load)
        return 0;
    const std::optional<ProgramBinary> binary = m_store.load(identity);
    // A format this context does not read would only raise a GL error.
    if (!binary || binary->bytes.empty() ||
        std::find(m_binaryFormats.begin(), m_binaryFormats.end(), GLint(binary->format)) ==
            m_binaryFormats.end())
        return 0;
    // glProgramBinary fills the program in place of attaching and linking stages, and the outcome
    // is read through the same link status that glLinkProgram sets.
    const GLuint id = glCreateProgram();
    glProgramBinary(id, binary->format, binary->bytes.data(), GLsizei(binary->bytes.size()));
    // A binary from another driver build, or damaged, is refused: compiled afresh then.
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(id);
        return 0;
    }
    return id;
}

// Saves a freshly linked program for fromStore() to find under the same identity. When the driver
// has no binary to give, it returns quietly and the program remains usable in this process.
void ProgramCache::toStore(GLuint program, const std::string& identity)
{
    if (!m_store.save)
        return;
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0)
        return;
    // The buffer is sized from the reported length and then cut to what was really written, so no
    // padding ends up in the store and the saved size is the one glProgramBinary is given later.
    ProgramBinary binary;
    binary.bytes.resize(std::size_t(length));
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &binary.format, binary.bytes.data());
    if (written <= 0)
        return;
    binary.bytes.resize(std::size_t(written));
    m_store.save(identity, binary);
}

// The reference stays valid until clear() or the cache's end, because unordered_map does not move
// its elements when it grows. If building throws, no entry is added, so the next request for that
// variant tries again. A miss also leaves the new program bound, whereas a hit does not touch GL,
// so callers must bind the result themselves.
Program& ProgramCache::get(ShaderKind kind, std::uint32_t features, LightLayout lights)
{
    // Only the STANDARD branch reads the light counts. Resetting them for the other kinds lets one
    // program serve every light setup instead of being compiled once for each.
    if (kind != ShaderKind::Standard)
        lights = {};
    // Lines are coloured like basic meshes, by the same source.
    if (kind == ShaderKind::Line)
        kind = ShaderKind::Basic;
    // Features take bits 0 to 31, the kind 32 to 39, directional lights 40 to 43, point lights 44
    // to 47 and the shadow index the bits above. The index is raised by one so that -1 becomes 0.
    // Standard with features 9, one directional light, two point lights and shadow index 0 gives
    // 0x1210000000009. A count above 15 would run into the next field; the limits of 4 and 8 stay
    // below that.
    const std::uint64_t key = (std::uint64_t(kind) << 32) | (std::uint64_t(lights.directional) << 40) |
                              (std::uint64_t(lights.points) << 44) |
                              (std::uint64_t(lights.shadowIndex + 1) << 48) | features;
    const auto it = m_programs.find(key);
    if (it != m_programs.end())
        return it->second;

    const std::string head = header(kind, features, lights);
    // These two kinds make their triangle from gl_VertexID, so they need the vertex source without
    // attributes or matrices. Pairing them with vertexSource would leave the fragment stage's vUv
    // dependent on a vertex buffer nobody binds.
    const bool fullView = kind == ShaderKind::Blur || kind == ShaderKind::Copy;
    const char* const fragment = kind == ShaderKind::Blur   ? blurFragmentSource
                                 : kind == ShaderKind::Copy ? copyFragmentSource
                                                            : fragmentSource;
    const std::string vertexText = head + (fullView ? fullViewVertexSource : vertexSource);
    const std::string fragmentText = head + fragment;

    Program p;
    std::string identity;
    // Without a store the driver is not queried at all. The question waits for the first miss that
    // has one, so a store may also be set after some programs were built.
    if (m_store.load || m_store.save) {
        if (!m_binariesAsked) {
            m_binariesAsked = true;
            for (const GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
                // glGetString can return null, and appending a null pointer to a std::string is
                // undefined, hence the empty fallback.
                const auto* text = reinterpret_cast<const char*>(glGetString(name));
                m_driver += text ? text : "";
                m_driver += '\n';
            }
            // Stays 0 when the context lacks program binaries, as the enum is not queried then. An
            // empty format list in turn leaves identity empty, which turns off both loading and
            // saving below.
            GLint count = 0;
            if (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_get_program_binary"))
                glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
            m_binaryFormats.resize(std::size_t(std::max(count, 0)));
            if (count > 0)
                glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, m_binaryFormats.data());
        }
        // The zero byte marks where the vertex text ends. Without it, two different splits of the
        // same characters could share one identity.
        if (!m_binaryFormats.empty())
            identity = m_driver + vertexText + '\0' + fragmentText;
    }
    if (!identity.empty())
        p.id = fromStore(identity);
    // Reached with 0 when there is no store, no match or a refused binary. Only a program compiled
    // here is saved, so one that was just loaded is not written back.
    if (!p.id) {
        p.id = link(vertexText, fragmentText);
        if (!identity.empty())
            toStore(p.id, identity);
    }
    // A uniform that the variant does not use, or that the GLSL compiler removed, yields -1. GL
    // ignores glUniform calls on location -1, so drawing code can set values without asking which
    // variant it has. For an array the plain name gives the location of its first element.
    auto loc = [&p](const char* name) { return glGetUniformLocation(p.id, name); };
    p.model = loc("uModel");
    p.view = loc("uView");
    p.projection = loc("uProjection");
    p.normalMatrix = loc("uNormalMatrix");
    p.cameraPos = loc("uCameraPos");
    p.color = loc("uColor");
    p.opacity = loc("uOpacity");
    p.opaque = loc("uOpaque");
    p.alphaTest = loc("uAlphaTest");
    p.map = loc("uMap");
    p.roughness = loc("uRoughness");
    p.metalness = loc("uMetalness");
    p.metalRoughMap = loc("uMetalRoughMap");
    p.emissive = loc("uEmissive");
    p.emissiveMap = loc("uEmissiveMap");
    p.ambient = loc("uAmbient");
    p.dirDirection = loc("uDirDirection");
    p.dirColor = loc("uDirColor");
    p.pointPosition = loc("uPointPosition");
    p.pointColor = loc("uPointColor");
    p.pointRangeDecay = loc("uPointRangeDecay");
    p.shadowMap = loc("uShadowMap");
    p.shadowLightPos = loc("uShadowLightPos");
    p.shadowFar = loc("uShadowFar");
    p.shadowSize = loc("uShadowSize");
    p.shadowBias = loc("uShadowBias");
    p.exposure = loc("uExposure");
    p.pointSize = loc("uPointSize");
    p.pointScale = loc("uPointScale");
    p.spriteScale = loc("uSpriteScale");
    p.spriteCenter = loc("uSpriteCenter");
    p.spriteRotation = loc("uSpriteRotation");
    p.lightPos = loc("uLightPos");
    p.lightFar = loc("uLightFar");
    p.faceMatrix = loc("uFaceMatrix");
    p.blurSource = loc("uSource");
    p.blurDirection = loc("uDirection");
    p.blurSaturation = loc("uSaturation");
    p.flipY = loc("uFlipY");
    // Fixed texture units: 0 colour map, 1 metal/rough, 2 emissive, 3 shadow cube.
    glUseProgram(p.id);
    // Uniform values belong to the program object, so assigning units once is enough, for loaded
    // programs as for compiled ones. Samplers start out on unit 0, and a cube sampler sharing a
    // unit with a 2D one makes draws fail, which is why the shadow map needs a unit of its own.
    if (p.map >= 0)
        glUniform1i(p.map, 0);
    if (p.metalRoughMap >= 0)
        glUniform1i(p.metalRoughMap, 1);
    if (p.emissiveMap >= 0)
        glUniform1i(p.emissiveMap, 2);
    if (p.shadowMap >= 0)
        glUniform1i(p.shadowMap, 3);
    // The blur and copy sources have no uMap, so unit 0 can serve both names without a clash.
    if (p.blurSource >= 0)
        glUniform1i(p.blurSource, 0);
    return m_programs.emplace(key, p).first->second;
}

} // namespace velmora::engine::gl
