/*
 * Holds the GLSL sources for drawing materials and smoothing the finished picture, with the limits
 * that those sources and the C++ code must agree on. The vertex stage skins and projects, the
 * fragment stage shades and encodes, and the lighting chunk, which has no version line of its own,
 * supplies surfaceLight and the material uniforms to the fragment stage, and to the vertex stage
 * too under VERTEX_LIT. The edge pair works on a picture already drawn, reading it as a texture.
 * The sources spell their array lengths as literal numbers, so declaredLength reads them back at
 * compile time and the build stops when a limit and its array differ.
 */
#pragma once

#include <string_view>

namespace platform::gl::shaders {

// A std140 mat4 takes 64 bytes, so 256 joints fill 16384 bytes, which is the least uniform block
// size that OpenGL 3.3 guarantees; a longer array would depend on the driver allowing more. The
// shader uses the indices in aJoints unchecked, so each must lie below this limit, even one whose
// weight is zero, because all four matrices are read before they are weighted. The vertex source
// repeats the number as a literal, and the two must change together.
inline constexpr int maxJoints = 256;
// surfaceLight loops up to uDirectionalCount without clamping it, so the count must stay within 0
// to 4, whether it comes from the uniform or from the DIRECTIONAL_COUNT define; a larger one would
// index past the ends of the arrays. Entries from the count upwards are not read, so with a count
// of 2 only entries 0 and 1 add light and the others may keep old values. A count of 0 leaves the
// point lights and the sky to light the surface.
inline constexpr int maxDirectionalLights = 4;
// Bounds uPointCount in the same way, this time for three arrays read at one index: entry i of
// position, colour and radius together describe one light, so they must be filled in the same
// order. A light whose falloff reaches zero at the shaded point, or that lies behind the surface,
// is skipped before the costly microfacet terms, but it still takes up one of the 8 entries.
inline constexpr int maxPointLights = 8;
// The least width a thin line is drawn with, in pixels (Material.h, thinLine): at one pixel a line
// across the rows could miss a row's pixel centres where the tube's corners turn to the camera.
inline constexpr float thinLinePixels = 1.5f;

// The version line must come first, so a variant's defines, and the lighting chunk under
// VERTEX_LIT, have to go between it and the rest. Skin weights are divided by their sum: (0.2,
// 0.2, 0, 0) blends two joints half and half, and a vertex without weights follows joint 0 alone.
// A thin line's axis point is skinned like its vertex, so their offset gives the posed radius.
// With LINE_PIXELS 1.5, depth 2 and uPixelScale 1000 the least radius is 0.0015, and a radius of
// 0.0006 is widened to that with coverage 0.4.
inline constexpr const char* vertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTextureCoordinate;
layout(location = 3) in uvec4 aJoints;
layout(location = 4) in vec4 aWeights;

uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProjection;
// A material variant fixes whether the mesh is skinned, as the fragment shader's variant fixes the
// material's maps: a software renderer runs both sides of a branch on a uniform.
#ifdef MATERIAL_VARIANT
const bool uSkinned = SKINNED;
#else
uniform bool uSkinned;
#endif
layout(std140) uniform Joints { mat4 uJoints[256]; };

out vec3 vWorld;
out vec3 vNormal;
out vec2 vTextureCoordinate;

#ifdef VERTEX_LIT
// A dielectric part drawn with triangles of a few pixels is lit at its vertices (with the fragment
// shader's shading; Renderer.h, vertexLitTrianglePixels, says when): across triangles that small
// the light of a curved surface changes little, and a software renderer, which shades whole blocks
// of pixels for every triangle that touches them, runs the shading once a vertex instead of many
// times a pixel. The fragment shader multiplies the diffuse light by each pixel's base colour; a
// normal map is left out, its detail below what such a picture shows.
out vec3 vDiffuseLight;
out vec3 vSpecularLight;
#endif

#ifdef THIN_LINE
// A thin line's vertex lies its radius out from the line along its normal. Where the line would
// be drawn narrower than LINE_PIXELS, the vertex is moved out to make it that wide there, and the
// coverage (true width over drawn width) scales the opacity.
layout(location = 5) in float aLineRadius;
uniform float uPixelScale; // pixels a unit spans at a distance of one unit from the camera
out float vCoverage;
#endif

void main() {
    vec4 position = vec4(aPosition, 1.0);
    vec3 normal = aNormal;
#ifdef THIN_LINE
    vec4 line = vec4(aPosition - normalize(aNormal) * aLineRadius, 1.0);
#endif
    if (uSkinned) {
        float total = aWeights.x + aWeights.y + aWeights.z + aWeights.w;
        vec4 w = total > 0.0 ? aWeights / total : vec4(1.0, 0.0, 0.0, 0.0);
        mat4 skin = w.x * uJoints[aJoints.x] + w.y * uJoints[aJoints.y] +
                    w.z * uJoints[aJoints.z] + w.w * uJoints[aJoints.w];
        position = skin * position;
        normal = mat3(skin) * normal;
#ifdef THIN_LINE
        line = skin * line;
#endif
    }
    vec4 world = uModel * position;
#ifdef THIN_LINE
    vec3 onLine = (uModel * line).xyz;
    vec3 offset = world.xyz - onLine;
    float radius = length(offset);
    float depth = max((uViewProjection * vec4(onLine, 1.0)).w, 1e-6);
    float least = 0.5 * LINE_PIXELS * depth / uPixelScale;
    vCoverage = min(radius / least, 1.0);
    if (radius < least) {
        vec3 outwards = radius > 1e-7 * least ? offset / radius : normalize(mat3(uModel) * normal);
        world.xyz = onLine + outwards * least;
    }
#endif
    vWorld = world.xyz;
    vNormal = uNormalMatrix * normal;
    vTextureCoordinate = aTextureCoordinate;
    gl_Position = uViewProjection * world;
#ifdef VERTEX_LIT
    float roughness = uRoughness;
    if (uHasRoughnessTexture) roughness *= straight(textureLod(uRoughnessTexture, aTextureCoordinate, 0.0), 1).r;
    float specular = uSpecular;
    if (uHasSpecularTexture) specular *= straight(textureLod(uSpecularTexture, aTextureCoordinate, 0.0), 3).r;
    specular = clamp(specular, 0.0, 1.0);
    surfaceLight(normalize(vNormal), normalize(uCameraPosition - vWorld), vWorld, clamp(roughness, 0.03, 1.0),
                 vec3(0.16 * specular * specular), vDiffuseLight, vSpecularLight);
#endif
}
)";

// What the fragment shader and a vertex-lit vertex shader share (after the version and the
// variant's defines): the material, the frame's camera, lights and sky, and the shading.
inline constexpr const char* lighting = R"(
// A material variant fixes which maps the material has and how many lights the frame has as
// constants, so the compiler leaves out what the material does not use and unrolls the light
// loops; the general shader reads them from uniforms.
#ifdef MATERIAL_VARIANT
const bool uLit = LIT;
const bool uHasBaseTexture = HAS_BASE_TEXTURE;
const bool uHasRoughnessTexture = HAS_ROUGHNESS_TEXTURE;
const bool uHasMetallicTexture = HAS_METALLIC_TEXTURE;
const bool uHasSpecularTexture = HAS_SPECULAR_TEXTURE;
const bool uHasNormalTexture = HAS_NORMAL_TEXTURE;
const bool uHasOpacityTexture = HAS_OPACITY_TEXTURE;
const int uDirectionalCount = DIRECTIONAL_COUNT;
const int uPointCount = POINT_COUNT;
#define DISCARDS CUTOUT
#else
uniform bool uLit;
uniform bool uHasBaseTexture;
uniform bool uHasRoughnessTexture;
uniform bool uHasMetallicTexture;
uniform bool uHasSpecularTexture;
uniform bool uHasNormalTexture;
uniform bool uHasOpacityTexture;
uniform int uDirectionalCount;
uniform int uPointCount;
#define DISCARDS 1
#endif

uniform vec4 uBaseColor;             // linear red, green, blue; alpha
uniform sampler2D uBaseTexture;      // unit 0
uniform float uRoughness;
uniform sampler2D uRoughnessTexture; // unit 1
uniform float uMetallic;
uniform sampler2D uMetallicTexture;  // unit 2
uniform float uSpecular;
uniform sampler2D uSpecularTexture;  // unit 3
uniform sampler2D uNormalTexture;    // unit 4
uniform float uOpacity;
uniform sampler2D uOpacityTexture;   // unit 5
uniform bool uTransparent;
uniform float uOpacityThreshold;     // below zero: none
uniform bool uToneMap;
uniform bool uTwoSided;
uniform int uPremultiplied;          // a bit for each unit whose texture is premultiplied

uniform vec3 uCameraPosition;
uniform vec3 uDirectionalDirection[4]; // the way the light travels
uniform vec3 uDirectionalColor[4];     // illuminance in shading units
uniform vec3 uPointPosition[8];
uniform vec3 uPointColor[8];           // intensity in shading units
uniform float uPointRadius[8];
uniform vec3 uIrradiance[9];           // scaled spherical harmonics
uniform float uEnvironmentMaxLod;      // the sky's mip level read at roughness 1
#ifdef SAMPLED_SPECULAR
uniform sampler2D uEnvironment;        // unit 6, equirectangular
uniform float uEnvironmentScale;
#else
// The nine harmonics of each mip level of the sky, 0 up to uEnvironmentMaxLod, scaled, and those
// at the material's own roughness (for a material without a roughness map).
uniform vec3 uReflection[144];
uniform vec3 uReflectionAtRoughness[9];
#endif

const float PI = 3.14159265;

// A sampled texel with straight alpha: a premultiplied texture was filtered as it is and is divided
// by its alpha afterwards.
vec4 straight(vec4 texel, int unit) {
    if ((uPremultiplied & (1 << unit)) == 0 || texel.a <= 0.0) return texel;
    return vec4(min(texel.rgb / texel.a, vec3(1.0)), texel.a);
}

vec3 irradiance(vec3 n) {
    return max(uIrradiance[0] * 0.282095
        + uIrradiance[1] * 0.488603 * n.y
        + uIrradiance[2] * 0.488603 * n.z
        + uIrradiance[3] * 0.488603 * n.x
        + uIrradiance[4] * 1.092548 * n.x * n.y
        + uIrradiance[5] * 1.092548 * n.y * n.z
        + uIrradiance[6] * 0.315392 * (3.0 * n.z * n.z - 1.0)
        + uIrradiance[7] * 1.092548 * n.x * n.z
        + uIrradiance[8] * 0.546274 * (n.x * n.x - n.y * n.y), vec3(0.0));
}

#ifdef SAMPLED_SPECULAR
vec2 equirectangular(vec3 d) {
    float u = atan(d.x, -d.z) / (2.0 * PI);
    float v = acos(clamp(d.y, -1.0, 1.0)) / PI;
    return vec2(fract(u), 1.0 - v);
}
#else
// The harmonics at level (or the material's) evaluated in direction d, written out term by term:
// a local array of the basis would live in memory on a software renderer.
vec3 reflectionAtLevel(int level, vec3 d) {
    int k = level * 9;
    return uReflection[k] * 0.282095 + uReflection[k + 1] * (0.488603 * d.y) + uReflection[k + 2] * (0.488603 * d.z)
        + uReflection[k + 3] * (0.488603 * d.x) + uReflection[k + 4] * (1.092548 * d.x * d.y)
        + uReflection[k + 5] * (1.092548 * d.y * d.z) + uReflection[k + 6] * (0.315392 * (3.0 * d.z * d.z - 1.0))
        + uReflection[k + 7] * (1.092548 * d.x * d.z) + uReflection[k + 8] * (0.546274 * (d.x * d.x - d.y * d.y));
}

vec3 reflectionAtRoughness(vec3 d) {
    return uReflectionAtRoughness[0] * 0.282095 + uReflectionAtRoughness[1] * (0.488603 * d.y)
        + uReflectionAtRoughness[2] * (0.488603 * d.z) + uReflectionAtRoughness[3] * (0.488603 * d.x)
        + uReflectionAtRoughness[4] * (1.092548 * d.x * d.y) + uReflectionAtRoughness[5] * (1.092548 * d.y * d.z)
        + uReflectionAtRoughness[6] * (0.315392 * (3.0 * d.z * d.z - 1.0))
        + uReflectionAtRoughness[7] * (1.092548 * d.x * d.z)
        + uReflectionAtRoughness[8] * (0.546274 * (d.x * d.x - d.y * d.y));
}

// What the sky's mip chain shows at level lod in direction d, from the harmonics of the two
// levels either side (mixed once per draw when the roughness is the material's own, as indexing
// by a value of each pixel is slow on a software renderer): the sky's fine detail is lost, which
// only the smoothest surfaces would show, and a software renderer is spared a filtered texture
// read per pixel.
vec3 reflection(vec3 d, float lod) {
    if (uHasRoughnessTexture) {
        int lower = int(lod);
        int upper = min(lower + 1, int(uEnvironmentMaxLod));
        return max(mix(reflectionAtLevel(lower, d), reflectionAtLevel(upper, d), lod - float(lower)), vec3(0.0));
    }
    return max(reflectionAtRoughness(d), vec3(0.0));
}
#endif

float distribution(float noh, float a) {
    float a2 = a * a;
    float f = (noh * a2 - noh) * noh + 1.0;
    return a2 / (PI * f * f);
}

float visibility(float nov, float nol, float a) {
    float a2 = a * a;
    float gv = nol * sqrt(nov * nov * (1.0 - a2) + a2);
    float gl = nov * sqrt(nol * nol * (1.0 - a2) + a2);
    return 0.5 / max(gv + gl, 1e-5);
}

vec3 fresnel(vec3 f0, float voh) {
    float t = 1.0 - voh;
    float t2 = t * t;
    return f0 + (vec3(1.0) - f0) * (t2 * t2 * t);
}

// The light a surface gives back at a point, split into what its diffuse colour multiplies and what
// adds to it: the direct lights (metal-rough microfacets) and the image-based light, diffuse from
// the harmonics and specular from the blurred sky.
void surfaceLight(vec3 n, vec3 v, vec3 world, float roughness, vec3 f0, out vec3 diffuseLight,
                  out vec3 specularLight) {
    float a = roughness * roughness;
    float nov = max(dot(n, v), 1e-4);
    diffuseLight = vec3(0.0);
    specularLight = vec3(0.0);
    for (int i = 0; i < uDirectionalCount; ++i) {
        vec3 l = -uDirectionalDirection[i];
        float nol = dot(n, l);
        if (nol <= 0.0) continue;
        vec3 h = normalize(l + v);
        float noh = max(dot(n, h), 0.0);
        vec3 f = fresnel(f0, max(dot(v, h), 0.0));
        vec3 light = uDirectionalColor[i] * nol;
        diffuseLight += (vec3(1.0) - f) / PI * light;
        specularLight += distribution(noh, a) * visibility(nov, nol, a) * f * light;
    }
    for (int i = 0; i < uPointCount; ++i) {
        vec3 toLight = uPointPosition[i] - world;
        float d2 = max(dot(toLight, toLight), 1e-4);
        float r = uPointRadius[i];
        float ratio = d2 / (r * r);
        float window = clamp(1.0 - ratio * ratio, 0.0, 1.0);
        float falloff = window * window / d2;
        if (falloff <= 0.0) continue;
        vec3 l = toLight * inversesqrt(d2);
        float nol = dot(n, l);
        if (nol <= 0.0) continue;
        vec3 h = normalize(l + v);
        float noh = max(dot(n, h), 0.0);
        vec3 f = fresnel(f0, max(dot(v, h), 0.0));
        vec3 light = uPointColor[i] * falloff * nol;
        diffuseLight += (vec3(1.0) - f) / PI * light;
        specularLight += distribution(noh, a) * visibility(nov, nol, a) * f * light;
    }
    vec3 r = reflect(-v, n);
#ifdef SAMPLED_SPECULAR
    vec3 sky = straight(textureLod(uEnvironment, equirectangular(r), roughness * uEnvironmentMaxLod), 6).rgb
        * uEnvironmentScale;
#else
    vec3 sky = reflection(r, roughness * uEnvironmentMaxLod);
#endif
    vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 q = roughness * c0 + c1;
    float a004 = min(q.x * q.x, exp2(-9.28 * nov)) * q.x + q.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + q.zw;
    diffuseLight += irradiance(n) / PI;
    specularLight += sky * (f0 * ab.x + ab.y);
}
)";

// Needs the lighting chunk after its version line, for straight, surfaceLight and DISCARDS. The
// cutout test must precede the line that sets an opaque material's alpha to 1, or it would compare
// that 1 with the threshold; line coverage comes after it, so an opaque thin line still fades.
// Tone mapping takes grey 0.5 to 0.46, below the 0.76 where compression starts, and grey 1.0 to
// 0.96 and then to about 0.87. The colour is encoded first and multiplied by alpha last, which
// gives the premultiplied, sRGB-encoded pixels that the edge filter expects.
inline constexpr const char* fragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vTextureCoordinate;
#ifdef THIN_LINE
in float vCoverage;
#endif
#ifdef VERTEX_LIT
in vec3 vDiffuseLight;
in vec3 vSpecularLight;
#endif
out vec4 fragColor;

// Perturbs n by the normal map with a tangent frame taken from the screen-space derivatives.
vec3 mappedNormal(vec3 n) {
    vec3 dp1 = dFdx(vWorld);
    vec3 dp2 = dFdy(vWorld);
    vec2 duv1 = dFdx(vTextureCoordinate);
    vec2 duv2 = dFdy(vTextureCoordinate);
    vec3 dp2perp = cross(dp2, n);
    vec3 dp1perp = cross(n, dp1);
    vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float m = max(dot(t, t), dot(b, b));
    if (m < 1e-24) return n;
    float s = inversesqrt(m);
    vec3 mapped = straight(texture(uNormalTexture, vTextureCoordinate), 4).xyz * 2.0 - 1.0;
    vec3 result = mat3(t * s, b * s, n) * mapped;
    float len = length(result);
    return len > 1e-6 ? result / len : n;
}

vec3 toneMap(vec3 color) {
    const float startCompression = 0.8 - 0.04;
    const float desaturation = 0.15;
    float x = min(color.r, min(color.g, color.b));
    float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    color -= offset;
    float peak = max(color.r, max(color.g, color.b));
    if (peak < startCompression) return color;
    const float d = 1.0 - startCompression;
    float newPeak = 1.0 - d * d / (peak + d - startCompression);
    color *= newPeak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
    return mix(color, vec3(newPeak), g);
}

// Linear light to sRGB. Above the linear toe the curve 1.055 c^(1/2.4) - 0.055 is taken as a
// rational function of sqrt(c), within a hundredth of an 8-bit level of it: a software renderer
// makes pow out of a logarithm and an exponential, each a long polynomial, at every pixel.
vec3 encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    vec3 s = sqrt(c);
    vec3 curve = (((28.271934 * s + 22.527333) * s + 1.0572929) * s - 0.049832082)
        / (((1.6392155 * s + 31.328527) * s + 17.840342) * s + 1.0);
    return mix(c * 12.92, curve, step(vec3(0.0031308), c));
}

void main() {
    vec4 base = uBaseColor;
    if (uHasBaseTexture) base *= straight(texture(uBaseTexture, vTextureCoordinate), 0);
    float alpha = base.a * uOpacity;
    if (uHasOpacityTexture) alpha *= straight(texture(uOpacityTexture, vTextureCoordinate), 5).r;
    // A shader that may discard has its depth tested after it runs; one that never does lets a
    // software renderer test depth first and skip the hidden fragments.
#if DISCARDS
    if (uOpacityThreshold >= 0.0 && alpha < uOpacityThreshold) discard;
#endif
    if (!uTransparent) alpha = 1.0;
#ifdef THIN_LINE
    alpha *= vCoverage;
#endif
    alpha = clamp(alpha, 0.0, 1.0);

    vec3 color;
    if (!uLit) {
        color = base.rgb;
        if (uToneMap) color = toneMap(color);
    } else {
#ifdef VERTEX_LIT
        color = toneMap(base.rgb * vDiffuseLight + vSpecularLight);
#else
        vec3 n = normalize(vNormal);
        if (uTwoSided && !gl_FrontFacing) n = -n;
        if (uHasNormalTexture) n = mappedNormal(n);
        vec3 v = normalize(uCameraPosition - vWorld);
        float roughness = uRoughness;
        if (uHasRoughnessTexture) roughness *= straight(texture(uRoughnessTexture, vTextureCoordinate), 1).r;
        roughness = clamp(roughness, 0.03, 1.0);
        float metallic = uMetallic;
        if (uHasMetallicTexture) metallic *= straight(texture(uMetallicTexture, vTextureCoordinate), 2).r;
        metallic = clamp(metallic, 0.0, 1.0);
        float specular = uSpecular;
        if (uHasSpecularTexture) specular *= straight(texture(uSpecularTexture, vTextureCoordinate), 3).r;
        specular = clamp(specular, 0.0, 1.0);
        vec3 f0 = mix(vec3(0.16 * specular * specular), base.rgb, metallic);
        vec3 diffuseLight, specularLight;
        surfaceLight(n, v, vWorld, roughness, f0, diffuseLight, specularLight);
        color = toneMap(base.rgb * (1.0 - metallic) * diffuseLight + specularLight);
#endif
    }
    fragColor = vec4(encode(color) * alpha, alpha);
}
)";

// The edge filter: rectangles of the drawn part of the target, two triangles each.
inline constexpr const char* edgeVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner; // in clip space
void main() { gl_Position = vec4(aCorner, 0.0, 1.0); }
)";

// Softens the stair steps of the drawn picture (premultiplied, sRGB-encoded) as if each pixel had
// been covered in part by what lies across an edge. A pixel whose neighbourhood holds an edge finds
// which way the edge runs and which neighbour lies across it, then walks along the edge both ways,
// reading the mean of its own row and the neighbour's (one bilinear read half way between them),
// until the mean leaves the middle of the step: where the pixel's own row turns into the other
// side, the edge dips into the pixel. A straight edge drawn as a staircase with runs of L pixels
// crosses between the two rows in the middle of each run and lies half a pixel into the pixel's
// row at the run's end, so a pixel t pixels from that end is covered by the other side by about
// 1/2 - t/L; it is mixed with its neighbour by that much. A pixel that stands out of all its
// neighbours (a dot of a thin line, a corner) is mixed with the neighbour across by how far it
// stands out.
// Every result is a mix of the picture's own premultiplied pixels, so it stays premultiplied and
// composes over any colour without a dark or light fringe. Edges are found by a key that weighs
// alpha and brightness alike, so the silhouette against transparency counts as an edge whatever
// the pet's colour; the key is linear in the texel, so the key of a mean is the mean of the keys.
inline constexpr const char* edgeFragment = R"(#version 330 core
uniform sampler2D uPicture;
uniform vec2 uTexel; // one over the texture's size
uniform vec2 uLast;  // the drawn part's last pixel (its columns and rows less one)
// The most steps walked along an edge each way. A uniform, so that the compiler keeps the walk a
// loop rather than unrolling it: a software renderer runs a block of pixels in step and leaves a
// loop once all of them have, so the blocks without an edge (most) take no step.
uniform int uSteps;
out vec4 fragColor;

const float MIN_CONTRAST = 1.0 / 16.0;
const float RELATIVE_CONTRAST = 1.0 / 8.0;

float key(vec4 c) { return 0.5 * c.a + 0.5 * dot(c.rgb, vec3(0.299, 0.587, 0.114)); }

vec4 pixel(ivec2 p) { return texelFetch(uPicture, clamp(p, ivec2(0), ivec2(uLast)), 0); }

// The bilinear mean at a point in pixel units, held within the drawn part.
vec4 mean(vec2 at) { return texture(uPicture, clamp(at, vec2(0.5), uLast + 0.5) * uTexel); }

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(uPicture, p, 0);
    vec4 n = pixel(p + ivec2(0, 1));
    vec4 s = pixel(p - ivec2(0, 1));
    vec4 e = pixel(p + ivec2(1, 0));
    vec4 w = pixel(p - ivec2(1, 0));
    float kc = key(c), kn = key(n), ks = key(s), ke = key(e), kw = key(w);
    float lo = min(kc, min(min(kn, ks), min(ke, kw)));
    float hi = max(kc, max(max(kn, ks), max(ke, kw)));
    float range = hi - lo;
    // Pixels without an edge leave the walk at once, and take the mix of none.
    bool edge = range >= max(MIN_CONTRAST, RELATIVE_CONTRAST * hi);

    // An edge that runs along the rows changes across them.
    bool rows = abs(kn - kc) + abs(ks - kc) >= abs(ke - kc) + abs(kw - kc);
    float k1 = rows ? kn : ke;
    float k2 = rows ? ks : kw;
    bool first = abs(k1 - kc) >= abs(k2 - kc);
    float ko = first ? k1 : k2;
    vec4 o = rows ? (first ? n : s) : (first ? e : w);
    vec2 across = (rows ? vec2(0.0, 1.0) : vec2(1.0, 0.0)) * (first ? 1.0 : -1.0);
    vec2 along = rows ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    float step = ko - kc;
    float middle = 0.5 * (kc + ko);
    vec2 start = vec2(p) + 0.5 + 0.5 * across;

    // Steps to the first mean off the middle each way (STEPS + 1 when none), and that mean.
    float back = float(uSteps + 1), ahead = float(uSteps + 1);
    float backMean = middle, aheadMean = middle;
    for (int i = 1; i <= uSteps; ++i) {
        if (!edge || (back <= float(uSteps) && ahead <= float(uSteps))) break;
        float kb = key(mean(start - along * float(i)));
        float ka = key(mean(start + along * float(i)));
        if (back > float(uSteps) && abs(kb - middle) >= 0.25 * abs(step)) {
            back = float(i);
            backMean = kb;
        }
        if (ahead > float(uSteps) && abs(ka - middle) >= 0.25 * abs(step)) {
            ahead = float(i);
            aheadMean = ka;
        }
    }
    bool backNearer = back < ahead;
    float nearest = backNearer ? back : ahead;
    float endMean = backNearer ? backMean : aheadMean;
    // The pixel's own row turned to the other side there when the mean moved towards the other side.
    bool dips = (endMean - middle) * step > 0.0;
    float run = back + ahead - 1.0;
    float coverage = dips ? max(0.0, 0.5 - (nearest - 0.5) / run) : 0.0;

    // A pixel on a straight edge differs from its neighbours' mean by a quarter of the range, a
    // dot by all of it.
    float standsOut = clamp(abs(0.25 * (kn + ks + ke + kw) - kc) / range - 0.25, 0.0, 0.75);
    float weight = max(coverage, standsOut);
    vec4 mixed = mix(c, o, edge ? weight : 0.0);
    fragColor = vec4(min(mixed.rgb, vec3(mixed.a)), mixed.a);
}
)";

// The mip levels of the sky whose harmonics the fragment shader has room for.
inline constexpr int maxReflectionLevels = 16;

// The length an array uniform is declared with in a shader's source, or -1 when the source has no
// "name[digits]" where the name first appears.
constexpr int declaredLength(std::string_view source, std::string_view name) {
    // This is a plain text search, not a parse: it stops at the first match even inside a comment
    // or a longer identifier. The declaration must therefore be the first place where the name
    // occurs in the source, ahead of its uses in function bodies and ahead of any identifier that
    // begins with the same letters.
    const std::size_t at = source.find(name);
    // The limits checked below are all positive, so -1 can equal none of them. An array that is
    // renamed or removed in a shader therefore fails its static_assert instead of passing
    // unnoticed.
    if (at == std::string_view::npos) return -1;
    // Points at the character just after the name. When the name ends the source this equals
    // source.size(), which is why the next test checks the bound before it reads a character.
    std::size_t i = at + name.size();
    // The bracket must follow the name directly, with no space between. This also rejects a match
    // that is only the front of a longer identifier: looking for uReflection and landing on
    // uReflectionAtRoughness would find an A here and give -1.
    if (i >= source.size() || source[i] != '[') return -1;
    // Stays at -1 until a digit is read, so empty brackets, or a length written as a named
    // constant, give -1 and not a length of 0.
    int length = -1;
    // Builds the decimal number from left to right: for "[256]" the length goes 2, 25, 256, and
    // the loop ends on the closing bracket. The bound is tested before each read, so a source cut
    // off within the digits ends the loop too. A number too large for int would overflow, which a
    // constant expression does not allow, so the assert using it would not compile.
    for (++i; i < source.size() && source[i] >= '0' && source[i] <= '9'; ++i)
        length = (length < 0 ? 0 : length * 10) + (source[i] - '0');
    // The closing bracket must come straight after the digits. A length written as a sum, such as
    // "[4 + 4]", stops at the space after the first 4 and gives -1, so that a partial number is
    // never taken for the whole length. Array lengths in the shaders must therefore stay plain
    // decimal literals for these checks to hold.
    return i < source.size() && source[i] == ']' ? length : -1;
}

// The limits above are the sizes the shaders declare.
static_assert(declaredLength(vertex, "uJoints") == maxJoints);
// surfaceLight negates this vector to point towards the light and does not normalise it, so the
// uniform must hold unit vectors: one of length 2 would double the cosine term and with it the
// light's brightness. A surface for which the cosine is zero or below gets nothing from the light.
static_assert(declaredLength(lighting, "uDirectionalDirection") == maxDirectionalLights);
// Shares its index with the direction array, so both need the same length. The diffuse part is
// divided by pi: a colour of pi shining head-on at a surface seen head-on, with f0 at 0.04, gives
// a diffuse light of 0.96, the remaining 0.04 being the Fresnel share kept for the specular part.
static_assert(declaredLength(lighting, "uDirectionalColor") == maxDirectionalLights);
// Positions are in world space, as they are subtracted from by vWorld's value in surfaceLight to
// find the way to the light. The squared distance is held at 1e-4 or more, so a light lying on the
// surface is treated as 0.01 units away and does not cause a division by zero.
static_assert(declaredLength(lighting, "uPointPosition") == maxPointLights);
// The colour is scaled by the falloff and by the cosine before it reaches the diffuse and specular
// sums. At distance 1 from a light of radius 2 the ratio is 0.25, the window 0.9375 and the
// falloff about 0.88, so roughly an eighth of the plain inverse-square light is lost to the
// window.
static_assert(declaredLength(lighting, "uPointColor") == maxPointLights);
// The radius is where the window closes: at that distance the ratio is 1, the window 0 and the
// light is skipped, so it fades out smoothly and has no visible rim. It is squared and used as a
// divisor, so an entry within the count needs a radius above zero.
static_assert(declaredLength(lighting, "uPointRadius") == maxPointLights);
// Nine harmonics a level in one flat array: reflectionAtLevel starts at level * 9, so level 15
// reads entries 135 to 143, the last of the 144. reflection caps its upper level at
// uEnvironmentMaxLod, which must therefore be at most 15. The search finds the right array only
// because uReflection is declared before uReflectionAtRoughness.
static_assert(declaredLength(lighting, "uReflection") == maxReflectionLevels * 9);

} // namespace platform::gl::shaders
