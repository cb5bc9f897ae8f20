/*
 * Checks the list of elements that Path builds from its calls, without painting anything. The
 * helper samples() replays the elements with a running current point and turns them into points on
 * the outline, which the arc and rounded rectangle tests measure against the expected circle,
 * sweep or bounds. Other tests read elements() directly, to fix what addArc, lineTo, close and
 * clear add, leave out or forget.
 */
#include "platform/paint/Painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace platform::paint;

namespace {

constexpr double pi = std::numbers::pi;

// Points along the path's curves (their ends and the middle of every curve).
std::vector<Point> samples(const Path& path) {
    std::vector<Point> points;
    Point current;
    for (const Path::Element& e : path.elements()) {
        switch (e.kind) {
        case Path::Element::Kind::move:
        case Path::Element::Kind::line: current = e.points[0]; break;
        case Path::Element::Kind::quad:
            // The curve at t = 1/2, where a quadratic's weights are 1/4, 1/2, 1/4 and a cubic's
            // 1/8, 3/8, 3/8, 1/8. It needs the start point, so current moves on only afterwards.
            points.push_back({0.25 * current.x + 0.5 * e.points[0].x + 0.25 * e.points[1].x,
                              0.25 * current.y + 0.5 * e.points[0].y + 0.25 * e.points[1].y});
            current = e.points[1];
            break;
        case Path::Element::Kind::cubic:
            points.push_back({(current.x + 3 * e.points[0].x + 3 * e.points[1].x + e.points[2].x) / 8,
                              (current.y + 3 * e.points[0].y + 3 * e.points[1].y + e.points[2].y) / 8});
            current = e.points[2];
            break;
        case Path::Element::Kind::close: current = e.points[0]; break;
        }
        points.push_back(current);
    }
    return points;
}

} // namespace

TEST(Path, ArcsTurnTheWayAskedAndStayOnTheirCircle) {
    struct Case {
        double start, end;
        ArcDirection direction;
        double sweep; // the angle turned, counterclockwise positive
    };
    // The direction decides which way round the end is reached: clockwise from 0 to pi / 2 is the
    // long way, three quarters of a turn. A sweep cut to a whole circle ends at its start, angle
    // 0, and not in the direction of 5 pi.
    const Case cases[] = {
        {0, pi / 2, ArcDirection::counterclockwise, pi / 2},
        {0, pi / 2, ArcDirection::clockwise, -3 * pi / 2},
        {0, -pi / 2, ArcDirection::counterclockwise, 3 * pi / 2},
        {pi, 0, ArcDirection::clockwise, -pi},
        {0, 5 * pi, ArcDirection::counterclockwise, 2 * pi}, // more than a turn: the whole circle
        {1, 1, ArcDirection::counterclockwise, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.start << " to " << c.end);
        Path path;
        path.addArc({10, 20}, 5, c.start, c.end, c.direction);
        const std::vector<Point> points = samples(path);
        // Holds for the zero sweep too: the arc from 1 to 1 must still leave its start point in
        // the path.
        ASSERT_FALSE(points.empty());
        // Every sample on the circle, within the cubic curves' tiny error.
        for (const Point& p : points) EXPECT_NEAR(std::hypot(p.x - 10, p.y - 20), 5, 0.002);
        // Unwrapped angles along the path give the sweep.
        double turned = 0, previous = c.start;
        for (const Point& p : points) {
            double angle = std::atan2(p.y - 20, p.x - 10);
            // Wraps the difference into -pi to pi, so the jump of atan2 at the left of the circle
            // vanishes: from 3 pi / 4 to -3 pi / 4 counts as pi / 2. This needs neighbouring
            // samples less than half a turn apart.
            double step = std::remainder(angle - previous, 2 * pi);
            turned += step;
            previous = angle;
        }
        EXPECT_NEAR(turned, c.sweep, 1e-6) << c.start << " to " << c.end;
        EXPECT_NEAR(path.currentPoint().x, 10 + 5 * std::cos(c.start + c.sweep), 1e-9);
        EXPECT_NEAR(path.currentPoint().y, 20 + 5 * std::sin(c.start + c.sweep), 1e-9);
    }
}

TEST(Path, AnArcJoinsTheCurrentPointWithALine) {
    Path path;
    path.moveTo({0, 0});
    path.addArc({10, 0}, 2, pi, 0, ArcDirection::clockwise);
    ASSERT_GE(path.elements().size(), 3u);
    EXPECT_EQ(path.elements()[1].kind, Path::Element::Kind::line);
    EXPECT_NEAR(path.elements()[1].points[0].x, 8, 1e-12);
    // Clockwise from the left through the top (y up) to the right.
    const std::vector<Point> points = samples(path);
    // Samples 0 and 1 are the ends of the move and the line, so sample 2 is the middle of the
    // first curve. For a quarter turn its height is 2 sin(45 degrees) = 1.41; the other direction
    // would make it negative.
    EXPECT_GT(points[2].y, 1.0);
}

TEST(Path, AfterACloseTheNextLineStartsAtTheSubpathsStart) {
    Path path;
    path.moveTo({1, 1});
    path.lineTo({5, 1});
    path.lineTo({5, 5});
    path.close();
    path.lineTo({9, 9});
    const auto& e = path.elements();
    // Four elements come from the calls up to close; lineTo then adds two, a move back to (1, 1)
    // and the line.
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[3].kind, Path::Element::Kind::close);
    EXPECT_EQ(e[4].kind, Path::Element::Kind::move);
    EXPECT_EQ(e[4].points[0], (Point{1, 1}));
    EXPECT_EQ(e[5].kind, Path::Element::Kind::line);
    path.close();
    path.close(); // closing a closed subpath adds nothing
    EXPECT_EQ(path.elements().size(), 7u);
}

TEST(Path, RoundedRectanglesKeepTheirCornersWithinTheRectangle) {
    Path path;
    path.addRoundedRect({0, 0, 10, 4}, 8, 8); // radii limited to 5 and 2
    for (const Point& p : samples(path)) {
        EXPECT_GE(p.x, -1e-9);
        EXPECT_LE(p.x, 10 + 1e-9);
        EXPECT_GE(p.y, -1e-9);
        EXPECT_LE(p.y, 4 + 1e-9);
    }
    // The corner's curve passes on the corner ellipse: centre (5, 2), radii 5 and 2, at 45 degrees.
    bool onCorner = false;
    // The strict bounds leave out the curve's ends at (5, 0) and (10, 2), so it takes a point
    // inside the lower right curve to set the flag.
    for (const Point& p : samples(path))
        onCorner |= std::abs(std::pow((p.x - 5) / 5, 2) + std::pow((p.y - 2) / 2, 2) - 1) < 1e-3 && p.x > 5 && p.y < 2;
    EXPECT_TRUE(onCorner);
}

TEST(Path, AClearedPathStartsAfreshInTheStorageItHad) {
    Path path;
    path.moveTo({1, 1});
    path.lineTo({5, 1});
    path.quadTo({6, 4}, {5, 5});
    path.close();
    const std::size_t capacity = path.elements().capacity();
    path.clear();
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(path.hasCurrentPoint());
    EXPECT_EQ(path.currentPoint(), (Point{0, 0}));
    // Neither the old current point nor the closed subpath's start carry over.
    path.lineTo({9, 9});
    path.lineTo({9, 12});
    const auto& e = path.elements();
    // Without a current point the first lineTo becomes a move. A remembered close would have put a
    // move to (1, 1) in front, making three.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, Path::Element::Kind::move);
    EXPECT_EQ(e[0].points[0], (Point{9, 9}));
    EXPECT_EQ(e[1].kind, Path::Element::Kind::line);
    EXPECT_EQ(e.capacity(), capacity);
}
