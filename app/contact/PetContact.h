#pragma once

#include <glm/vec3.hpp>

#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tumbletoe {

// Contact geometry shared by the rigs and the care props: solid parts described as ellipsoids and
// capsules, nearest-surface queries, paw placement and sphere motion among the volumes. Stateless;
// every query is allocation-free.
struct PetContact {
    using Vector = glm::dvec3;

    struct Volume {
        enum class Shape { ellipsoid, capsule };

        Shape shape = Shape::ellipsoid;
        // The ellipsoid's centre, or the capsule's first end point.
        Vector center{0, 0, 0};
        // The ellipsoid's semi-axes along right, up and forward (zero for a capsule).
        Vector radii{0, 0, 0};
        Vector right{1, 0, 0};
        Vector up{0, 1, 0};
        Vector forward{0, 0, 1};
        // The capsule's second end point (the centre for an ellipsoid).
        Vector end{0, 0, 0};
        // The capsule's radius (0 for an ellipsoid).
        double radius = 0;
        // A sphere about center holding the whole volume; used only for quick rejection.
        double enclosingRadius = 0;

        static Volume capsule(Vector from, Vector to, double radius);
        // An ellipsoid with unit, mutually perpendicular axes.
        static Volume ellipsoid(Vector center, Vector radii, Vector right = {1, 0, 0}, Vector up = {0, 1, 0},
                                Vector forward = {0, 0, 1});

        // A volume that is not finite or not well formed never blocks anything.
        bool valid() const;
    };

    struct Surface {
        Vector point{0, 0, 0};
        // Unit outward normal at point.
        Vector normal{0, 1, 0};
        // Signed: positive outside, negative inside, +infinity for an invalid query.
        double distance = std::numeric_limits<double>::infinity();
    };

    struct Motion {
        // Where the sphere's centre ends.
        Vector point{0, 0, 0};
        // Normal of the surface that stopped it; zero when nothing did.
        Vector normal{0, 0, 0};
        bool blocked = false;
        // Part of the requested path travelled before the first stop; 1 when free.
        double fraction = 1;
    };

    // Nearest surface point of one volume, its outward normal and the signed distance of `point`.
    // `fallback` picks the normal where the geometry leaves it open (on a capsule's axis, at an
    // ellipsoid's middle).
    static Surface surface(Vector at, const Volume& against, Vector fallback);

    // Contact of an ellipsoidal paw pad, moved by `translatedBy`, with another volume; `distance`
    // is the gap between them (negative when they overlap).
    static Surface padContact(const Volume& pad, Vector translatedBy, const Volume& against);

    // Where a paw may stand: near `requested`, within `reach` of `shoulder`, no lower than the
    // lower of the requested and resting heights, and outside every volume. `pad` is the pad as
    // posed at the requested point.
    static Vector reachablePad(Vector requested, Vector resting, Vector shoulder, double reach, const Volume& pad,
                               std::span<const Volume> outside);

    // Centre of a sphere of `radius` at `point` pushed out of every volume.
    static Vector projectSphere(Vector point, double radius, std::span<const Volume> outside, Vector preferredNormal);

    // Moves a sphere toward `to`, stopping at volumes and sliding along them.
    static Motion moveSphere(Vector from, Vector to, double radius, std::span<const Volume> outside);

    static Vector unit(Vector v, Vector fallback);

private:
    static Motion sweep(Vector from, Vector to, double radius, std::span<const Volume> outside);
};

// Contact diagnostics a rig fills while it solves; nothing in PetContact writes to it.
class PetContactAudit {
public:
    int samples = 0;
    int penetrations = 0;
    double minimumClearance = std::numeric_limits<double>::infinity();
    std::vector<std::string> violations;
};

} // namespace tumbletoe
