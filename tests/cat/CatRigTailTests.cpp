// The tail's centre line and its links.
#include "app/cat/CatRig.h"

#include "app/modelkit/CatCoat.h"
#include "platform/scene/Entity.h"
#include "tests/cat/CatRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace tumbletoe {

namespace {

struct CatRigTail : testing::Test {
    platform::Entity scene{"scene root"};
    CatRig rig{scene, CatCoat::all().front(), true, CatGeometry::shared(), CatMaterialLibrary::shared()};
};

void expectNear(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST_F(CatRigTail, TheSplinePassesThroughItsPointsAndEnds) {
    CatRigProbe::updateTail(rig, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    expectNear(CatRigProbe::tailPoint(rig, 0.0f), CatRigProbe::motion(rig).tailPoints.front());
    expectNear(CatRigProbe::tailPoint(rig, 1.0f), CatRigProbe::motion(rig).tailPoints.back());
    expectNear(CatRigProbe::tailPoint(rig, 0.5f), CatRigProbe::motion(rig).tailPoints[3]);
    expectNear(CatRigProbe::tailPoint(rig, -2.0f), CatRigProbe::motion(rig).tailPoints.front());
    expectNear(CatRigProbe::tailPoint(rig, std::numeric_limits<float>::quiet_NaN()),
               CatRigProbe::motion(rig).tailPoints.front());
}

TEST_F(CatRigTail, RestLiftCareAndCurlShapeTheCentreLine) {
    // At time 0 the sway is 0: the rest points with lift L = 0.65 - 0.15 careLow.
    CatRigProbe::updateTail(rig, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    expectNear(CatRigProbe::motion(rig).tailPoints[0], {0.0f, 0.12f, -1.0f});
    expectNear(CatRigProbe::motion(rig).tailPoints[4], {0.42f, 0.37f + 0.86f * 0.65f, -1.78f});
    CatRigProbe::updateTail(rig, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    expectNear(CatRigProbe::motion(rig).tailPoints[4], {0.42f, 0.37f + 0.86f * 0.5f, -1.78f});
    // Fully curled: exactly the curled points.
    CatRigProbe::updateTail(rig, 1.3f, 1.0f, 0.2f, 1.0f, 1.0f, 0.0f);
    expectNear(CatRigProbe::motion(rig).tailPoints[3], {1.05f, -0.38f, -0.22f});
    expectNear(CatRigProbe::motion(rig).tailPoints[6], {0.28f, -0.31f, 0.78f});
}

TEST_F(CatRigTail, APartCurlWrapsRoundTheTorsoInsteadOfThroughIt) {
    // Sitting, washing and kneading curl the tail part way; the straight mix of the lifted and
    // the curled line would bury its middle in the torso.
    const glm::vec3 centre = CatRigProbe::parts(rig).body->position();
    const glm::vec3 radii = CatRigProbe::parts(rig).body->scale();
    for (const float curl : {0.3f, 0.5f, 0.62f, 0.7f, 0.9f}) {
        CatRigProbe::updateTail(rig, 0.0f, curl, 0.9f, 0.0f, 1.0f, 0.0f);
        for (std::size_t i = 1; i < CatRigProbe::motion(rig).tailPoints.size(); ++i)
            EXPECT_GE(glm::length((CatRigProbe::motion(rig).tailPoints[i] - centre) / radii), 1.0f - 1e-5f)
                << curl << " point " << i;
        for (int step = 0; step <= 40; ++step) {
            const float u = 0.25f + 0.75f * static_cast<float>(step) / 40.0f;
            EXPECT_GE(glm::length((CatRigProbe::tailPoint(rig, u) - centre) / radii), 0.97f) << curl << " u " << u;
        }
    }
}

TEST_F(CatRigTail, LinksLieAlongTheLineNarrowingToTheTip) {
    CatRigProbe::updateTail(rig, 0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(CatRigProbe::parts(rig).tail.size(), 34u);
    const auto& base = *CatRigProbe::parts(rig).tail.front();
    const auto& tip = *CatRigProbe::parts(rig).tail.back();
    expectNear(base.position(), CatRigProbe::tailPoint(rig, 0.0f));
    expectNear(tip.position(), CatRigProbe::tailPoint(rig, 1.0f));
    EXPECT_NEAR(base.scale().x, 0.175f, 1e-5f);
    EXPECT_NEAR(base.scale().y, 0.19f, 1e-5f);
    EXPECT_NEAR(tip.scale().x, 0.175f * 0.52f * 0.4f, 1e-5f);
    for (const auto& link : CatRigProbe::parts(rig).tail) {
        // Each link's long axis (its y) points along the line.
        const glm::vec3 axis = link->orientation() * glm::vec3(0.0f, 1.0f, 0.0f);
        EXPECT_NEAR(glm::length(axis), 1.0f, 1e-4f);
        EXPECT_TRUE(std::isfinite(link->position().x) && std::isfinite(link->position().y));
    }
    const glm::vec3 middle = CatRigProbe::parts(rig).tail[17]->orientation() * glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 along = glm::normalize(CatRigProbe::tailPoint(rig, 17.0f / 33.0f + 0.012f) -
                                           CatRigProbe::tailPoint(rig, 17.0f / 33.0f - 0.012f));
    EXPECT_GT(glm::dot(middle, along), 0.9999f);
}

TEST_F(CatRigTail, LinksOverlapAndEachEndsFurtherOnThanTheOneBefore) {
    // Where links ended at one place their rounded ends nested there and showed as rings round
    // the tail. Through a stroll's sway, and curled part way and fully.
    const auto& tail = CatRigProbe::parts(rig).tail;
    ASSERT_EQ(tail.size(), 34u);
    for (const float curl : {0.0f, 0.5f, 1.0f}) {
        for (int step = 0; step < 12; ++step) {
            const float time = 0.37f * static_cast<float>(step);
            CatRigProbe::updateTail(rig, time, curl, 0.85f, 0.1f, 1.0f, 0.0f);
            float along = 0.0f, previousEnd = -1.0f;
            for (std::size_t i = 0; i < 32; ++i) {
                const platform::Entity& link = *tail[i];
                const platform::Entity& next = *tail[i + 1];
                const float apart = glm::length(next.position() - link.position());
                EXPECT_LT(apart, 0.8f * (link.scale().y + next.scale().y))
                    << "curl " << curl << " time " << time << ": links " << i << " and " << i + 1 << " part";
                const float end = along + link.scale().y;
                EXPECT_GT(end, previousEnd + 0.01f)
                    << "curl " << curl << " time " << time << ": link " << i << " ends where the one before does";
                previousEnd = end;
                along += apart;
            }
        }
    }
}

TEST_F(CatRigTail, NoLinkSticksOutOfTheTailWhereItBends) {
    // A link is straight, the tail curved: a long link laid along a bend ran its ends out of the
    // tail's side as a lump (by up to 0.8 of the tail's radius there). Along each link before
    // the tip narrows (u 0.88), its surface stays within about a third of the tail's radius of
    // the nearest point of the centre line.
    const auto& tail = CatRigProbe::parts(rig).tail;
    ASSERT_EQ(tail.size(), 34u);
    constexpr int samples = 400;
    for (const float curl : {0.0f, 0.5f, 1.0f}) {
        for (const float time : {0.0f, 1.3f, 2.6f}) {
            CatRigProbe::updateTail(rig, time, curl, 0.85f, 0.1f, 1.0f, 0.0f);
            float worst = 0.0f;
            std::size_t worstLink = 0;
            for (std::size_t i = 0; i < 29; ++i) {
                const platform::Entity& link = *tail[i];
                const glm::vec3 axis = link.orientation() * glm::vec3(0.0f, 1.0f, 0.0f);
                for (const float x : {-0.9f, -0.7f, -0.5f, 0.5f, 0.7f, 0.9f}) {
                    const glm::vec3 at = link.position() + axis * (x * link.scale().y);
                    const float own = link.scale().x * std::sqrt(1.0f - x * x);
                    float nearest = std::numeric_limits<float>::max();
                    int where = 0;
                    for (int k = 0; k <= samples; ++k) {
                        const float d = glm::length(at - CatRigProbe::tailPoint(rig, float(k) / samples));
                        if (d < nearest) nearest = d, where = k;
                    }
                    if (where == 0 || where == samples) continue; // past the root or the tip
                    const auto there = static_cast<std::size_t>(std::lround(33.0f * float(where) / samples));
                    const float out = (nearest + own - tail[there]->scale().x) / tail[there]->scale().x;
                    if (out > worst) worst = out, worstLink = i;
                }
            }
            EXPECT_LT(worst, 0.35f) << "curl " << curl << " time " << time << ": link " << worstLink;
        }
    }
}

TEST_F(CatRigTail, LinksShadeAsOneTubeWhereTheyMeet) {
    // Neighbouring links overlap, so what shows of each is a band round its middle: there the
    // mesh's normals stand square to the link's axis, as a tube's do, and no crease of light
    // marks where one link gives way to the next. Its poles keep the round normals of the tip.
    const auto& mesh = *CatRigProbe::parts(rig).tail.front()->model->mesh;
    const auto& part = mesh.parts().front();
    for (std::size_t k = 0; k < part.positions.size(); ++k) {
        const glm::vec3 p = part.positions[k];
        if (std::abs(p.y) <= 0.85f) {
            EXPECT_NEAR(part.normals[k].y, 0.0f, 1e-5f) << "vertex " << k;
        } else if (std::abs(p.y) > 0.999f) {
            EXPECT_NEAR(glm::dot(part.normals[k], glm::normalize(p)), 1.0f, 1e-4f) << "vertex " << k;
        }
    }
}

TEST_F(CatRigTail, TheDarkerTipEndsTheTail) {
    const auto& tail = CatRigProbe::parts(rig).tail;
    ASSERT_EQ(tail.size(), 34u);
    // The default coat is a tabby: its last two links wear the darker stripe colour.
    const auto tint = [](const platform::ModelEntity& link) {
        const auto& c = std::get<platform::PhysicallyBasedMaterial>(link.model->materials.at(0)).baseColor.tint;
        return 0.2126f * c.red + 0.7152f * c.green + 0.0722f * c.blue;
    };
    for (std::size_t i = 32; i < 34; ++i) EXPECT_LT(tint(*tail[i]), 0.8f * tint(*tail[0])) << "link " << i;

    // Lifted and swaying, or curled round the body: the tip link's middle and its far end lie outside every link before
    // the tip, so the darker tip shows and ends the tail.
    for (const float curl : {0.0f, 1.0f}) {
        CatRigProbe::updateTail(rig, 0.9f, curl, 0.9f, 0.3f, 1.0f, 0.0f);
        const platform::Entity& last = *tail[33];
        const glm::vec3 ends[] = {last.position(),
                                  last.position() + last.orientation() * glm::vec3(0.0f, last.scale().y, 0.0f)};
        for (std::size_t i = 0; i < 32; ++i) {
            const platform::Entity& link = *tail[i];
            for (const glm::vec3& point : ends) {
                const glm::vec3 local = glm::inverse(link.orientation()) * (point - link.position()) / link.scale();
                EXPECT_GT(glm::length(local), 1.0f) << "curl " << curl << ": the tip is inside link " << i;
            }
        }
    }
}

} // namespace
} // namespace tumbletoe
