#include "platform/gl/MeshLevels.h"

#include "platform/core/Thread.h"

#include <meshoptimizer.h>

#include <glm/geometric.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace platform::gl {

namespace {

// The simplification stops at this error (relative to the part's extent): a coarser level would
// only be drawn for a part under a few pixels across.
constexpr float kMaxRelativeError = 0.1f;
// Each level aims at half the triangles of the one before; one that keeps more than this share
// of them is not worth its indices, and the levels end there.
constexpr float kLeastReduction = 0.85f;
// Parts, and levels, this small are not simplified further.
constexpr std::size_t kFewestIndices = 3 * 8;
// meshopt_optimizeOverdraw may make the vertex cache this much worse to save overdraw.
constexpr float kOverdrawThreshold = 1.05f;
// The worker's niceness: it yields to the drawing and to the main thread.
constexpr int kWorkerNiceness = 10;

// Calls each with every joint that gives the vertex weight, as the vertex shader weighs them:
// normalised, or the first joint alone when the weights add up to nothing.
template <typename Each> void influences(const MeshResource::Part& part, std::size_t v, Each&& each) {
    const glm::vec4 w = part.jointWeights[v];
    const float total = w.x + w.y + w.z + w.w;
    for (int k = 0; k < 4; ++k)
        if (total > 0.0f ? w[k] > 0.0f : k == 0) each(part.jointIndices[v][k]);
}

// Every joint that gives weight to a vertex, with a sphere round those vertices.
std::vector<JointSphere> jointSpheres(const MeshResource::Part& part) {
    std::vector<JointSphere> spheres;
    if (part.jointIndices.empty()) return spheres;
    std::vector<BoundingBox> boxes;
    for (std::size_t v = 0; v < part.positions.size(); ++v)
        influences(part, v, [&](std::uint32_t joint) {
            if (joint >= boxes.size()) boxes.resize(joint + 1);
            boxes[joint].add(part.positions[v]);
        });
    std::vector<float> radius(boxes.size(), 0.0f);
    for (std::size_t v = 0; v < part.positions.size(); ++v)
        influences(part, v, [&](std::uint32_t joint) {
            radius[joint] = std::max(radius[joint], glm::distance(part.positions[v], boxes[joint].center()));
        });
    for (std::uint32_t joint = 0; joint < boxes.size(); ++joint)
        if (!boxes[joint].isEmpty())
            spheres.push_back({joint, boxes[joint].center(), radius[joint], boxes[joint].min, boxes[joint].max});
    return spheres;
}

// Each distinct set of the spheres above whose joints move one vertex.
std::vector<JointGroup> jointGroups(const MeshResource::Part& part, const std::vector<JointSphere>& spheres) {
    std::vector<JointGroup> groups;
    if (spheres.empty()) return groups;
    std::vector<std::uint16_t> sphereOf(spheres.back().joint + 1, 0);
    for (std::size_t i = 0; i < spheres.size(); ++i) sphereOf[spheres[i].joint] = static_cast<std::uint16_t>(i);
    for (std::size_t v = 0; v < part.positions.size(); ++v) {
        JointGroup group;
        influences(part, v, [&](std::uint32_t joint) {
            const std::uint16_t sphere = sphereOf[joint];
            const auto end = group.spheres.begin() + group.count;
            if (std::find(group.spheres.begin(), end, sphere) == end) group.spheres[group.count++] = sphere;
        });
        for (std::uint8_t i = 1; i < group.count; ++i) // in order, so that equal sets compare equal
            for (std::uint8_t k = i; k > 0 && group.spheres[k - 1] > group.spheres[k]; --k)
                std::swap(group.spheres[k - 1], group.spheres[k]);
        groups.push_back(group);
    }
    const auto order = [](const JointGroup& a, const JointGroup& b) {
        return std::tie(a.count, a.spheres) < std::tie(b.count, b.spheres);
    };
    std::sort(groups.begin(), groups.end(), order);
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

} // namespace

PartLevels makePartLevels(const MeshResource::Part& part) {
    PartLevels made;
    made.joints = jointSpheres(part);
    made.jointGroups = jointGroups(part, made.joints);
    const std::size_t count = part.triangleIndices.size();
    const std::size_t vertices = part.positions.size();
    const float* positions = &part.positions[0].x;
    constexpr std::size_t stride = sizeof(glm::vec3);

    std::vector<std::uint32_t> scratch(count);
    made.indices.resize(count);
    meshopt_optimizeVertexCache(scratch.data(), part.triangleIndices.data(), count, vertices);
    meshopt_optimizeOverdraw(made.indices.data(), scratch.data(), count, positions, vertices, stride,
                             kOverdrawThreshold);
    made.levels.push_back({0, static_cast<std::uint32_t>(count), 0.0f});

    const float scale = meshopt_simplifyScale(positions, vertices, stride);
    std::size_t previous = count;
    float previousError = 0.0f;
    while (previous > kFewestIndices) {
        const std::size_t target = std::max<std::size_t>(previous / 6 * 3, 3);
        float error = 0.0f;
        const std::size_t kept =
            meshopt_simplify(scratch.data(), made.indices.data(), count, positions, vertices, stride, target,
                             kMaxRelativeError, meshopt_SimplifyLockBorder, &error);
        if (kept == 0 || static_cast<float>(kept) > kLeastReduction * static_cast<float>(previous)) break;
        const std::size_t first = made.indices.size();
        made.indices.resize(first + kept);
        meshopt_optimizeVertexCache(made.indices.data() + first, scratch.data(), kept, vertices);
        // Each level strays at least as far as a finer one, so that coarser always means rougher.
        previousError = std::max(previousError, error * scale);
        made.levels.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(kept), previousError});
        previous = kept;
        if (error >= kMaxRelativeError) break;
    }
    return made;
}

MeshLevels makeMeshLevels(const MeshResource& mesh, std::stop_token stop) {
    MeshLevels made;
    made.parts.reserve(mesh.parts().size());
    for (const MeshResource::Part& part : mesh.parts()) {
        if (stop.stop_requested()) break;
        made.parts.push_back(makePartLevels(part));
    }
    return made;
}

// ---- Choosing a level ---------------------------------------------------------------------------

DetailView DetailView::of(const glm::mat4& cameraWorld, const glm::mat4& projection, int height, float near) {
    DetailView view;
    view.eye = glm::vec3(cameraWorld[3]);
    view.forward = -glm::normalize(glm::vec3(cameraWorld[2]));
    // A length at depth z spans projection[1][1] / z of half the picture's height along the view's
    // vertical; off the axis a length along the line of sight shows too, by the tangent of the
    // angle to the axis, at most the corner's.
    const float tanY = 1.0f / projection[1][1];
    const float tanX = 1.0f / projection[0][0];
    const float corner = std::sqrt(1.0f + tanX * tanX + tanY * tanY);
    view.pixelsAtUnitDepth = projection[1][1] * 0.5f * static_cast<float>(height) * corner;
    view.near = std::max(near, 1e-6f);
    return view;
}

float DetailView::pixelsPerUnit(glm::vec3 centre, float radius) const {
    const float depth = glm::dot(centre - eye, forward) - radius;
    return pixelsAtUnitDepth / std::max(depth, near);
}

float largestScale(const glm::mat4& m) {
    return std::sqrt(std::max({glm::dot(glm::vec3(m[0]), glm::vec3(m[0])), glm::dot(glm::vec3(m[1]), glm::vec3(m[1])),
                               glm::dot(glm::vec3(m[2]), glm::vec3(m[2]))}));
}

std::size_t chooseLevel(std::span<const DetailLevel> levels, float pixelsPerPartUnit, float errorPixels) {
    if (!std::isfinite(pixelsPerPartUnit)) return 0;
    for (std::size_t i = levels.size(); i-- > 1;)
        if (levels[i].error * pixelsPerPartUnit < errorPixels) return i;
    return 0;
}

int LevelErrorStep::of(float spanPixels, float width, float height, std::optional<int> last) {
    if (!(spanPixels > 0.0f) || !(width > 0.0f) || !(height > 0.0f)) return 0;
    const float span = 2.0f * width * height / (width + height);
    const float steps =
        std::clamp(4.0f * std::log2(span / spanPixels), static_cast<float>(least), static_cast<float>(most));
    if (last && std::abs(steps - static_cast<float>(*last)) < 0.75f) return *last;
    return static_cast<int>(std::lround(steps));
}

// ---- The worker ---------------------------------------------------------------------------------

bool LevelWorker::Request::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return done_.wait_until(lock, deadline, [&] { return ready(); });
}

void LevelWorker::Request::finish(MeshLevels levels) {
    {
        std::lock_guard lock(mutex_);
        levels_ = std::move(levels);
        madeOn_ = std::this_thread::get_id();
        ready_.store(true, std::memory_order_release);
    }
    done_.notify_all();
}

LevelWorker::LevelWorker(std::function<void()> beforeJob)
    : beforeJob_(std::move(beforeJob)),
      thread_(platform::startThread([this, stop = stop_.get_token()] { run(stop); })) {}

LevelWorker::~LevelWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_.request_stop();
    }
    wake_.notify_all();
    thread_.join();
}

std::shared_ptr<LevelWorker> LevelWorker::shared() {
    static std::mutex mutex;
    static std::weak_ptr<LevelWorker> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<LevelWorker> worker = current.lock();
    if (!worker) {
        worker = std::make_shared<LevelWorker>();
        current = worker;
    }
    return worker;
}

std::shared_ptr<const LevelWorker::Request> LevelWorker::request(const std::shared_ptr<const MeshResource>& mesh) {
    auto request = std::make_shared<Request>();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({mesh, request});
    }
    wake_.notify_one();
    return request;
}

bool LevelWorker::waitUntilIdle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [&] { return queue_.empty() && !busy_; });
}

void LevelWorker::run(std::stop_token stop) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNiceness);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
            wake_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty(); });
            if (stop.stop_requested()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        if (beforeJob_) beforeJob_();
        MeshLevels levels;
        if (const auto mesh = job.mesh.lock()) {
            levels = makeMeshLevels(*mesh, stop);
            if (stop.stop_requested()) return;
            ++made_;
        }
        job.request->finish(std::move(levels));
    }
}

} // namespace platform::gl
