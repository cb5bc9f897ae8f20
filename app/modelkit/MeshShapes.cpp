/*
 * Builds the pets' and props' meshes from formulas. Apart from the flat shadow square, the shapes
 * are grids whose rows hold one vertex more than they have columns: the last vertex repeats the
 * first in place, so the texture can run from one edge to the other. The round solids and the dome
 * shade with exact normals, while the sculpted ones fill positions and triangles first and then
 * call smoothNormals, which needs that row width to close the seam and the poles. Triangles wind
 * counter-clockwise seen from the visible side. Nothing is kept between calls, bad input throws
 * CatBuildError(invalidMesh), and the builders do not call validate themselves.
 */
#include "app/modelkit/MeshShapes.h"

#include "app/modelkit/CatBuildError.h"
#include "platform/scene/UvSphere.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace MeshShapes {

using platform::MeshArrays;

namespace {

// A full turn in the model kit's pi. The cat ear's texture u divides by it as 6.283185.
constexpr float turn = 2.0f * floatBelowPi;
// Doubling a float is exact, so this holds only while floatBelowPi keeps its value; another pi
// would shift vertices and texture coordinates throughout the file.
static_assert(turn == 6.283185f);

[[noreturn]] void fail() { throw CatBuildError(CatBuildError::invalidMesh); }

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Vertex count of a grid of (rows + 1) x (columns + 1) vertices; refuses negative counts and
// grids whose indices would not fit 32 bits.
std::size_t gridVertexCount(int rows, int columns) {
    // Zero is allowed and counts as a single row or column of vertices. The check must precede the
    // casts below, which would turn a negative count into a huge one.
    if (rows < 0 || columns < 0) {
        fail();
    }
    // Two int counts plus one multiply to at most 2^62, so the product cannot wrap before it is
    // compared. For example 65535 x 65535 gives 4294967296 vertices, one more than the limit, and
    // is refused.
    const std::uint64_t count = (std::uint64_t(rows) + 1) * (std::uint64_t(columns) + 1);
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        fail();
    }
    return static_cast<std::size_t>(count);
}

void reserve(MeshArrays& mesh, std::size_t vertices) {
    mesh.positions.reserve(vertices);
    mesh.normals.reserve(vertices);
    mesh.textureCoordinates.reserve(vertices);
}

void push(std::vector<std::uint32_t>& indices, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
}

// Gives a whole row one shared normal, for rows whose vertices lie on one point. The last vertex
// is left out of the sum because the seam step has already given it the same total as the first;
// adding it would count the seam's faces twice. The result is not unit length yet.
void sumRow(std::vector<glm::vec3>& normals, std::size_t start, std::size_t width) {
    glm::vec3 sum(0.0f);
    for (std::size_t k = 0; k + 1 < width; ++k) {
        sum += normals[start + k];
    }
    for (std::size_t k = 0; k < width; ++k) {
        normals[start + k] = sum;
    }
}

// Tells whether a row has shrunk to a point: each vertex must lie within 0.0001 of the first, as
// the limit is on the squared distance.
bool rowCollapsed(const std::vector<glm::vec3>& positions, std::size_t start, std::size_t width) {
    const glm::vec3 first = positions[start];
    for (std::size_t k = 0; k < width; ++k) {
        const glm::vec3 d = positions[start + k] - first;
        if (glm::dot(d, d) > 1e-8f) {
            return false;
        }
    }
    return true;
}

} // namespace

void validate(const MeshArrays& mesh) {
    if (platform::validationProblem(mesh)) {
        fail();
    }
}

// Sums the face normals at each vertex, merges the sums of vertices that share a place, and
// normalises last. The order matters: merging unit normals would lose the weight of the faces. A
// rowWidth below 2 means the vertices form no grid, and then nothing is merged.
std::vector<glm::vec3> smoothNormals(const std::vector<glm::vec3>& positions, const std::vector<std::uint32_t>& indices,
                                     int rowWidth, bool weldPoles) {
    const std::size_t count = positions.size();
    std::vector<glm::vec3> normals(count, glm::vec3(0.0f));
    // A trailing group of fewer than three indices is ignored.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        if (i0 >= count || i1 >= count || i2 >= count) {
            continue; // refused later by validation
        }
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // large faces weigh more and triangles without area add nothing.
        const glm::vec3 face = glm::cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
        normals[i0] += face;
        normals[i1] += face;
        normals[i2] += face;
    }

    if (rowWidth >= 2) {
        const std::size_t w = std::size_t(rowWidth);
        for (std::size_t s = 0; s < count; s += w) {
            const std::size_t e = s + w - 1;
            // Joins the two ends of each row, which are the same place on the surface but have
            // faces on one side only; without this a shading line would show along the seam. An
            // incomplete last row is skipped.
            if (e < count) {
                const glm::vec3 sum = normals[s] + normals[e];
                normals[s] = sum;
                normals[e] = sum;
            }
        }
        // The first and last rows are merged when the caller asks for it or when they have in fact
        // collapsed to a point. An open rim passed with weldPoles false therefore keeps its
        // separate normals.
        if (count >= w) {
            if (weldPoles || rowCollapsed(positions, 0, w)) {
                sumRow(normals, 0, w);
            }
            const std::size_t last = count - w;
            if (weldPoles || rowCollapsed(positions, last, w)) {
                sumRow(normals, last, w);
            }
        }
    }

    for (glm::vec3& n : normals) {
        const float length = glm::length(n);
        // A vertex that no face with area touches has no direction to normalise, so it gets
        // straight up instead of a division by zero.
        n = length < 1e-6f ? glm::vec3(0.0f, 1.0f, 0.0f) : n / length;
    }
    return normals;
}

// Maps a point of the unit sphere to the named body part; the constants assume coordinates within
// -1...1. The name must match exactly, and an unknown one throws. Terms in zp act on the front
// half (z > 0) only and start from zero there, so the surface does not break at z = 0.
glm::vec3 deform(const std::string& kind, glm::vec3 p) {
    const float x = p.x, y = p.y, z = p.z;
    const float zp = std::max(z, 0.0f);
    if (kind == "torso") {
        // A bell curve along the body that peaks at z = -0.32, where the width factor is 0.94 +
        // 0.13 + 0.0112 = 1.0812.
        const float q = (z + 0.32f) / 0.69f;
        const float g = std::exp(-(q * q));
        float yy = y * (0.97f + 0.035f * g) - 0.035f * (1.0f - z * z);
        if (y < 0.0f) {
            // Lifts the underside by an amount that grows with the square of the depth, so it
            // joins the upper half smoothly at y = 0.
            yy += 0.045f * y * y;
        }
        return {x * (0.94f + 0.13f * g - 0.035f * z), yy, z};
    }
    if (kind == "skull") {
        // The bell curve peaks below the middle, at y = -0.29, and widens the head there. The
        // widening is at full strength at the front (z = 1) and 0.55 of it at the back (z = -1).
        const float q = (y + 0.29f) / 0.39f;
        const float g = std::exp(-(q * q));
        return {x * (0.94f + 0.14f * g * (0.55f + 0.45f * (0.5f * z + 0.5f))), y * (0.96f + 0.025f * (1.0f - y)),
                z * (0.94f + 0.06f * z * z) + 0.035f * g * zp};
    }
    if (kind == "muzzle") {
        return {x * (0.96f + 0.04f * (1.0f - y * y)), y * (0.91f + 0.09f * y * y) - 0.045f * zp * (1.0f - y * y),
                0.94f * z + 0.06f * zp * zp};
    }
    if (kind == "paw") {
        // Bulges the lower half downwards without moving its lowest point: y = -0.5 becomes
        // -0.556, while -1 and 0 stay put.
        const float yy = y < 0.0f ? y - 0.45f * y * y * (1.0f + y) : y;
        const float zp5 = zp * zp * zp * zp * zp;
        // The cosine raises three ridges across the front, at x = 0 and near x = -0.6 and 0.6. The
        // fifth power keeps them close to the tip, and dividing by 1.055 brings the foremost point
        // (x = 0, z = 1) back to exactly 1.
        return {x * (0.95f + 0.05f * zp), yy, (z + 0.055f * zp5 * (0.55f + 0.45f * std::cos(10.5f * x))) / 1.055f};
    }
    fail();
}

MeshArrays sphere(int slices, int rings) {
    gridVertexCount(rings, slices); // refuses what the platform would, as invalidMesh
    // The rows this yields are slices + 1 vertices wide, which sculptedSphere passes on to
    // smoothNormals.
    const platform::UvSphere grid{
        .slices = slices, .rings = rings, .seam = platform::UvSphere::Seam::plusX, .pi = floatBelowPi};
    return grid.arrays();
}

// Keeps the sphere's positions but replaces its normals, so the side is lit like a cylinder and
// only the caps like a ball.
MeshArrays tailSegment(int slices, int rings) {
    // Square to the axis up to this height, the sphere's own normal at the poles.
    constexpr float bandEnd = 0.9f;
    MeshArrays mesh = sphere(slices, rings);
    for (std::size_t k = 0; k < mesh.positions.size(); ++k) {
        const glm::vec3 p = mesh.positions[k];
        // Runs from 0 at the band's edge to 1 at the pole, and the next line smooths it. At a
        // height of 0.95 both are 0.5, so the normal lies halfway between the two directions
        // before it is normalised.
        const float t = std::clamp((std::abs(p.y) - bandEnd) / (1.0f - bandEnd), 0.0f, 1.0f);
        const float round = (3.0f - 2.0f * t) * t * t;
        const glm::vec3 radial(p.x, 0.0f, p.z);
        const float reach = glm::length(radial);
        // At the poles there is no sideways direction to divide by, so the sphere's own normal
        // stands in.
        const glm::vec3 square = reach > 1e-6f ? radial / reach : p;
        mesh.normals[k] = glm::normalize(square + round * (p - square));
    }
    return mesh;
}

// The deformation runs once per vertex and must give equal results for equal points, since the
// seam and the poles hold several copies of one place and would tear apart otherwise.
MeshArrays sculptedSphere(int slices, int rings, const Deformation& deformation) {
    MeshArrays mesh = sphere(slices, rings);
    for (glm::vec3& position : mesh.positions) {
        position = deformation(position);
    }
    mesh.normals = smoothNormals(mesh.positions, mesh.triangleIndices, slices + 1, true);
    return mesh;
}

// A dome of radius 1 from the pole at +y down to an open rim at y = 0. With that radius and
// centre, each position is also its normal.
MeshArrays eyelid() {
    constexpr int rows = 14, columns = 40;
    MeshArrays mesh;
    reserve(mesh, gridVertexCount(rows, columns));
    for (int i = 0; i <= rows; ++i) {
        const float theta = float(i) / float(rows) * (floatBelowPi / 2.0f);
        const float st = std::sin(theta);
        const float ct = std::cos(theta);
        for (int j = 0; j <= columns; ++j) {
            const float phi = turn * float(j) / float(columns);
            const glm::vec3 p(st * std::cos(phi), ct, st * std::sin(phi));
            mesh.positions.push_back(p);
            mesh.normals.push_back(p);
            // The texture's v falls from 1 at the pole to 0.5 at the rim, as on the upper half of
            // a whole sphere.
            mesh.textureCoordinates.push_back({float(j) / float(columns), 1.0f - theta / floatBelowPi});
        }
    }
    const std::uint32_t width = columns + 1;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const std::uint32_t a = std::uint32_t(i) * width + std::uint32_t(j);
            const std::uint32_t b = a + width;
            // The first row is a single point, so this triangle would have two corners in the same
            // place; the other one alone closes the cap.
            if (i != 0) {
                push(mesh.triangleIndices, a, a + 1, b);
            }
            push(mesh.triangleIndices, a + 1, b + 1, b);
        }
    }
    return mesh;
}

// Three flattened, pointed locks fan out from one root in the x-y plane. Each is built and
// smoothed as a grid of its own before it is appended, because smoothNormals looks for a collapsed
// tip only in the first and last rows it is given.
MeshArrays cheekTuft() {
    constexpr int rows = 12, columns = 16, locks = 3;
    // Per lock: its lean from +y towards +x (radians) and its length.
    constexpr std::array<float, locks> leans{-0.5f, 0.0f, 0.5f};
    constexpr std::array<float, locks> lengths{0.8f, 1.0f, 0.8f};
    // The narrowing exponent is below 1, so a lock stays full for longer and closes late: halfway
    // along it still has 0.62 of its width, where a straight cone would have 0.5.
    constexpr float halfWidth = 0.26f, halfThickness = 0.08f, outwardBend = 0.1f, narrowing = 0.7f;
    // The tufts wear the head's coat picture, which is laid out over the skull's sphere: every
    // lock samples a small patch round the cheek where the tufts grow (the skull's point towards
    // (0.91, -0.34, 0.25)), so a tuft takes the cheek's colour, not the chin's or the crown's.
    constexpr glm::vec2 cheek{0.043f, 0.389f};
    constexpr float patchAcross = 0.02f, patchDown = 0.06f;
    MeshArrays mesh;
    reserve(mesh, std::size_t(locks) * gridVertexCount(rows, columns));
    const std::uint32_t width = columns + 1;
    for (int j = 0; j < locks; ++j) {
        const float lean = leans[std::size_t(j)];
        const float length = lengths[std::size_t(j)];
        const glm::vec3 along(std::sin(lean), std::cos(lean), 0.0f);
        const glm::vec3 across(std::cos(lean), -std::sin(lean), 0.0f);
        // The side locks curve away from the middle one. The bend grows with the square of v, so
        // the roots stay in place and the tip of a 0.8 long lock moves by 0.08.
        const float bend = lean > 0.0f ? outwardBend : (lean < 0.0f ? -outwardBend : 0.0f);
        MeshArrays lock;
        reserve(lock, gridVertexCount(rows, columns));
        for (int r = 0; r <= rows; ++r) {
            const float v = float(r) / float(rows);
            const float taper = std::pow(1.0f - v, narrowing);
            const glm::vec3 centre = length * v * along + bend * length * v * v * across;
            for (int k = 0; k <= columns; ++k) {
                const float phi = turn * float(k) / float(columns);
                lock.positions.push_back(centre + halfWidth * taper * std::cos(phi) * across +
                                         glm::vec3(0.0f, 0.0f, halfThickness * taper * std::sin(phi)));
                // The cosine gives the first and last column the same u, so the patch has no
                // visible seam. Over the lock u stays within 0.023...0.063 and v goes from 0.389
                // at the root to 0.329 at the tip.
                lock.textureCoordinates.push_back(cheek + glm::vec2(patchAcross * std::cos(phi), -patchDown * v));
            }
        }
        for (int r = 0; r < rows; ++r) {
            for (int k = 0; k < columns; ++k) {
                const std::uint32_t a = std::uint32_t(r) * width + std::uint32_t(k);
                const std::uint32_t b = a + width;
                push(lock.triangleIndices, a, b, a + 1);
                if (r != rows - 1) {
                    push(lock.triangleIndices, a + 1, b, b + 1);
                }
            }
        }
        // The poles are not forced together here: the root is an open ring that must keep normals
        // pointing outwards all round, and the tip is recognised by its collapsed row.
        lock.normals = smoothNormals(lock.positions, lock.triangleIndices, int(width), false);
        const auto offset = std::uint32_t(mesh.positions.size());
        mesh.positions.insert(mesh.positions.end(), lock.positions.begin(), lock.positions.end());
        mesh.normals.insert(mesh.normals.end(), lock.normals.begin(), lock.normals.end());
        mesh.textureCoordinates.insert(mesh.textureCoordinates.end(), lock.textureCoordinates.begin(),
                                       lock.textureCoordinates.end());
        // Indices count from the lock's own first vertex. A lock has 13 x 17 = 221 vertices, so
        // the second one's are moved up by 221.
        for (const std::uint32_t index : lock.triangleIndices) {
            mesh.triangleIndices.push_back(offset + index);
        }
    }
    return mesh;
}

// Builds a closed shell, pinched to a point at the bottom and the tip, and splits its triangles
// between the shell and the lining on its front. Both index lists refer to the shell's vertices,
// so the lining cannot be drawn without them.
CatEarArrays catEar() {
    constexpr int rows = 48, columns = 64;
    constexpr float h = floatBelowPi / 2.0f;
    CatEarArrays ear;
    MeshArrays& mesh = ear.shell;
    reserve(mesh, gridVertexCount(rows, columns));
    for (int i = 0; i <= rows; ++i) {
        const float v = float(i) / float(rows);
        // Half the width: zero at both ends and widest at v = 1/3, where it reaches 0.30. The
        // depth D is scaled by that figure and so peaks at about 0.13.
        const float W = 0.78f * std::sqrt(v) * (1.0f - v);
        const float Y = 1.2f * std::pow(v, 1.4f) - 0.24f;
        const float D = 0.13f * W / 0.3f;
        // Non-zero between rows 16 and 45 only, the rows the lining spans. The fourth root below
        // opens the lining quickly from a half-angle of 0.075 to 0.9 midway; max keeps a negative
        // base out of pow.
        const float u = std::sin(floatBelowPi * std::clamp(float(i - 16) / 29.0f, 0.0f, 1.0f));
        const float w = 0.075f + 0.825f * std::pow(std::max(u, 0.0f), 0.25f);
        const float Z0 = 0.055f * v * v;
        const float sv = std::sin(floatBelowPi * v);
        // How far the front is pressed in to hollow the ear, up to 0.06 halfway up. It applies
        // where the sine of g is positive, so the back keeps its curve.
        const float C = 0.06f * sv * sv;
        for (int f = 0; f <= columns; ++f) {
            float g;
            // Columns are spread unevenly over the angle so that columns 8 and 24 fall on the
            // lining's edges in each row. Columns 32 to 64 cover the back evenly.
            if (f <= 8) {
                g = float(f) / 8.0f * (h - w);
            } else if (f <= 24) {
                g = (h - w) + float(f - 8) / 8.0f * w;
            } else if (f <= 32) {
                g = (h + w) + float(f - 24) / 8.0f * (h - w);
            } else {
                g = floatBelowPi + float(f - 32) / 32.0f * floatBelowPi;
            }
            const float sg = std::sin(g);
            const float sp = std::max(sg, 0.0f);
            mesh.positions.push_back({W * std::cos(g), Y, D * sg + Z0 - C * sp * sp});
            // The texture's u follows the angle and not the column number, so the shifting columns
            // do not distort the picture.
            mesh.textureCoordinates.push_back({g / turn, v});
        }
    }

    std::vector<std::uint32_t> full;
    const std::uint32_t width = columns + 1;
    auto emit = [&](bool lining, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        push(full, a, b, c);
        push(lining ? ear.liningIndices : mesh.triangleIndices, a, b, c);
    };
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const std::uint32_t a = std::uint32_t(i) * width + std::uint32_t(j);
            const std::uint32_t b = a + width;
            // Must agree with the grid above: quads 8 to 23 lie between columns 8 and 24, and
            // quads 16 to 44 between rows 16 and 45. Changing one without the other gives the
            // lining a ragged edge.
            const bool lining = i >= 16 && i <= 44 && j >= 8 && j <= 23;
            if (i != 0) {
                emit(lining, a, b, a + 1);
            }
            if (i != rows - 1) {
                emit(lining, a + 1, b, b + 1);
            }
        }
    }
    // Normals come from the shell and lining triangles together; either list alone would leave a
    // shading crease where they meet.
    mesh.normals = smoothNormals(mesh.positions, full, int(width), true);
    // Takes rows 0 to 12, the lowest quarter of v, with the seam copies included: 13 x 65 = 845
    // points.
    ear.rootVertices.assign(mesh.positions.begin(), mesh.positions.begin() + 13 * width);
    return ear;
}

// Sweeps a heart outline between two points at z = 0.11 and -0.11, scaling it by the sine of theta
// so that it is full size halfway.
MeshArrays heart() {
    constexpr int rows = 18, columns = 48;
    MeshArrays mesh;
    reserve(mesh, gridVertexCount(rows, columns));
    for (int r = 0; r <= rows; ++r) {
        const float theta = floatBelowPi * float(r) / float(rows);
        const float st = std::sin(theta);
        const float ct = std::cos(theta);
        for (int k = 0; k <= columns; ++k) {
            const float t = turn * float(k) / float(columns);
            const float s = std::sin(t);
            const float X = 0.5f * s * s * s;
            const float Y =
                (13.0f * std::cos(t) - 5.0f * std::cos(2.0f * t) - 2.0f * std::cos(3.0f * t) - std::cos(4.0f * t)) /
                32.0f;
            mesh.positions.push_back({X * st, Y * st, 0.11f * ct});
            mesh.textureCoordinates.push_back({float(k) / float(columns), float(r) / float(rows)});
        }
    }
    const std::uint32_t width = columns + 1;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
            const std::uint32_t a = std::uint32_t(r) * width + std::uint32_t(k);
            const std::uint32_t b = a + width;
            if (r != 0) {
                // The outline runs clockwise seen from +z, so the corner order is the reverse of
                // the ear's to keep the faces turned outwards.
                push(mesh.triangleIndices, a, a + 1, b);
            }
            if (r != rows - 1) {
                push(mesh.triangleIndices, a + 1, b + 1, b);
            }
        }
    }
    mesh.normals = smoothNormals(mesh.positions, mesh.triangleIndices, int(width), true);
    return mesh;
}

// A ring round the z axis, radius + tube at its outer edge and 2 * tube thick. No row collapses,
// so each quad keeps both triangles.
MeshArrays torus(float radius, float tube, int segments, int sides) {
    MeshArrays mesh;
    reserve(mesh, gridVertexCount(segments, sides));
    for (int i = 0; i <= segments; ++i) {
        const float alpha = turn * float(i) / float(segments);
        const float ca = std::cos(alpha);
        const float sa = std::sin(alpha);
        for (int j = 0; j <= sides; ++j) {
            const float beta = turn * float(j) / float(sides);
            const float cb = std::cos(beta);
            const float sb = std::sin(beta);
            mesh.positions.push_back({ca * (radius + tube * cb), sa * (radius + tube * cb), tube * sb});
            mesh.normals.push_back({ca * cb, sa * cb, sb});
            mesh.textureCoordinates.push_back({float(i) / float(segments), float(j) / float(sides)});
        }
    }
    const std::uint32_t width = std::uint32_t(sides) + 1;
    for (int i = 0; i < segments; ++i) {
        for (int j = 0; j < sides; ++j) {
            const std::uint32_t a = std::uint32_t(i) * width + std::uint32_t(j);
            const std::uint32_t b = a + width;
            push(mesh.triangleIndices, a, b, a + 1);
            push(mesh.triangleIndices, a + 1, b, b + 1);
        }
    }
    return mesh;
}

MeshArrays bowl() {
    // (radius, height) from the centre of the outer bottom, up the outer wall, over the rim and
    // down the inner wall to the centre of the inner floor.
    static constexpr std::array<glm::vec2, 19> profile{{
        {0.001f, 0.024f}, {0.24f, 0.024f},  {0.33f, 0.025f},  {0.385f, 0.035f}, {0.405f, 0.055f},
        {0.435f, 0.12f},  {0.46f, 0.185f},  {0.462f, 0.215f}, {0.454f, 0.234f}, {0.443f, 0.242f},
        {0.429f, 0.241f}, {0.418f, 0.231f}, {0.413f, 0.213f}, {0.404f, 0.183f}, {0.377f, 0.11f},
        {0.355f, 0.088f}, {0.33f, 0.081f},  {0.27f, 0.078f},  {0.001f, 0.078f},
    }};
    // The profile's ends sit at radius 0.001 and not at 0, so no row collapses and the quads there
    // need no special case.
    constexpr int last = int(profile.size()) - 1;
    constexpr int columns = 64;
    MeshArrays mesh;
    reserve(mesh, gridVertexCount(last, columns));
    for (int p = 0; p <= last; ++p) {
        // The profile's direction at this point, taken between its neighbours, or from one side at
        // the two ends.
        const glm::vec2 d = glm::normalize(profile[std::min(p + 1, last)] - profile[std::max(p - 1, 0)]);
        const float r = profile[p].x;
        const float height = profile[p].y;
        for (int k = 0; k <= columns; ++k) {
            const float a = turn * float(k) / float(columns);
            const float ca = std::cos(a);
            const float sa = std::sin(a);
            mesh.positions.push_back({r * ca, height, r * sa});
            // The direction turned a quarter to the right. Going up the outer wall (0, 1) it
            // points away from the axis, and going inwards over the floor (-1, 0) it points up, so
            // reversing the profile's order would turn the bowl inside out.
            mesh.normals.push_back({d.y * ca, -d.x, d.y * sa});
            mesh.textureCoordinates.push_back({float(k) / float(columns), float(p) / float(last)});
        }
    }
    const std::uint32_t width = columns + 1;
    for (int p = 0; p < last; ++p) {
        for (int k = 0; k < columns; ++k) {
            const std::uint32_t a = std::uint32_t(p) * width + std::uint32_t(k);
            const std::uint32_t b = a + width;
            push(mesh.triangleIndices, a, b, a + 1);
            push(mesh.triangleIndices, a + 1, b, b + 1);
        }
    }
    return mesh;
}

// Sweeps a circle along a smooth curve through the points and shrinks it towards radius *
// tipScale. Both ends stay open.
MeshArrays tube(const std::vector<glm::vec3>& points, float radius, int segments, int sides, float tipScale) {
    if (points.size() < 2 || segments < 2 || sides < 3 || !std::isfinite(radius) || !(radius > 0.0f) ||
        !std::isfinite(tipScale) || !(tipScale > 0.0f) || !(tipScale <= 1.0f)) {
        fail();
    }
    for (const glm::vec3& point : points) {
        if (!finite(point)) {
            fail();
        }
    }
    const std::size_t vertexCount = gridVertexCount(segments, sides);

    // Catmull-Rom through every control point; the end segments repeat the end point.
    const int n = int(points.size());
    auto sample = [&](float t) {
        t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
        const float u = float(n - 1) * t;
        // At t = 1 the position u is the last point, so the segment is held at n - 2 and f becomes
        // 1. With four points t = 0.5 gives u = 1.5: halfway between points 1 and 2.
        const int i = std::min(int(std::floor(u)), n - 2);
        const float f = u - float(i);
        const glm::vec3 p0 = points[std::size_t(std::max(i - 1, 0))];
        const glm::vec3 p1 = points[std::size_t(i)];
        const glm::vec3 p2 = points[std::size_t(i) + 1];
        const glm::vec3 p3 = points[std::size_t(std::min(i + 2, n - 1))];
        return 0.5f * (2.0f * p1 + (p2 - p0) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * (f * f) +
                       (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * (f * f * f));
    };

    MeshArrays mesh;
    reserve(mesh, vertexCount);
    glm::vec3 previousTangent(0.0f, 1.0f, 0.0f);
    glm::vec3 tangent(0.0f, 1.0f, 0.0f);
    glm::vec3 normal(1.0f, 0.0f, 0.0f);
    for (int i = 0; i <= segments; ++i) {
        const float t = float(i) / float(segments);
        const glm::vec3 centre = sample(t);
        const float ta = std::max(t - 0.001f, 0.0f);
        const float tb = std::min(t + 0.001f, 1.0f);
        const glm::vec3 chord = sample(tb) - sample(ta);
        const float length = glm::length(chord);
        // Where points coincide the curve has no direction to measure, so the ring keeps the one
        // before it, or +y at the start.
        if (length > 1e-5f) {
            tangent = chord / length;
        }
        if (i == 0) {
            // The reference must not be nearly parallel to the tangent, or the cross product would
            // vanish; x takes over once the tube starts out mostly along z.
            const glm::vec3 reference =
                std::fabs(tangent.z) < 0.8f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
            normal = glm::normalize(glm::cross(tangent, reference));
        } else {
            // Parallel transport: turn the normal with the tangent, then drop its tangential part.
            const glm::vec3 c = glm::cross(previousTangent, tangent);
            const float cl = glm::length(c);
            // With almost no turn there is no reliable axis, and the normal is carried over
            // unrotated. Choosing a fresh normal for each ring could make the tube twist.
            if (cl > 1e-5f) {
                const float angle = std::atan2(cl, std::clamp(glm::dot(previousTangent, tangent), -1.0f, 1.0f));
                normal = glm::angleAxis(angle, c / cl) * normal;
            }
            normal = normal - tangent * glm::dot(tangent, normal);
            const float nl = glm::length(normal);
            if (nl > 1e-5f) {
                normal /= nl;
            }
        }
        const glm::vec3 binormal = glm::cross(tangent, normal);
        // An eased blend from 1 to tipScale: with tipScale 0.5 the radius is 0.75 of the full one
        // at t = 0.5.
        const float ringRadius = radius * (1.0f + (tipScale - 1.0f) * t * t * (3.0f - 2.0f * t));
        const float speed = std::max(length / std::max(tb - ta, 1e-4f), 1e-4f);
        // Change of radius per unit of length along the curve, zero at both ends. It is never
        // positive, as tipScale is at most 1, so the normals lean towards the tip. With radius
        // 0.1, tipScale 0.5 and speed 1 it is -0.075 midway.
        const float slope = 6.0f * t * (1.0f - t) * radius * (tipScale - 1.0f) / speed;
        for (int j = 0; j <= sides; ++j) {
            const float a = turn * float(j) / float(sides);
            const glm::vec3 e = normal * std::cos(a) + binormal * std::sin(a);
            mesh.positions.push_back(centre + ringRadius * e);
            mesh.normals.push_back(glm::normalize(e - slope * tangent));
            mesh.textureCoordinates.push_back({float(j) / float(sides), t});
        }
        previousTangent = tangent;
    }
    const std::uint32_t width = std::uint32_t(sides) + 1;
    for (int i = 0; i < segments; ++i) {
        for (int j = 0; j < sides; ++j) {
            const std::uint32_t a = std::uint32_t(i) * width + std::uint32_t(j);
            const std::uint32_t b = a + width;
            push(mesh.triangleIndices, a, a + 1, b);
            push(mesh.triangleIndices, a + 1, b + 1, b);
        }
    }
    return mesh;
}

// A square of side 1 centred on the origin, facing up. The texture's u follows x and v follows z.
MeshArrays shadowPlane() {
    MeshArrays mesh;
    mesh.positions = {{-0.5f, 0.0f, -0.5f}, {-0.5f, 0.0f, 0.5f}, {0.5f, 0.0f, 0.5f}, {0.5f, 0.0f, -0.5f}};
    mesh.normals.assign(4, glm::vec3(0.0f, 1.0f, 0.0f));
    mesh.textureCoordinates = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    mesh.triangleIndices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

} // namespace MeshShapes

} // namespace tumbletoe
